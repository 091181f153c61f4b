"""Audio to haptics over NumPy arrays: KorvaneASH.h.

    import numpy as np
    from korvane.ash import Ash

    clip = np.zeros((48000, 2), dtype=np.float32)   # frames x channels
    with Ash(48000, channels=2, dtype=np.float32) as ash:
        haptics = ash.process(clip)                   # same shape and dtype

A handle works on each channel on its own, in chunks of 20 ms
(chunk_size frames), and keeps each channel's state from call to call:
successive calls form one continuous stream. A call whose frame count is not
a multiple of the chunk size completes its last chunk with silence; give
whole chunks when a stream goes on. Needs NumPy (Debian: python3-numpy).
"""

from __future__ import annotations

import numbers
import threading
from typing import Any

import numpy as np

from ._library import library
from .enums import AshCompute, AshPreset
from .errors import AshError, AshErrorCode

__all__ = ["Ash", "SAMPLE_RATES", "version"]

#: The sample rates a handle accepts, Hz (ash_sample_rate_t).
SAMPLE_RATES = (500, 1000, 2000, 4000, 8000, 16000, 32000, 44100, 48000, 88200, 96000)

# NumPy sample type -> (ash_buffer_t, suffix of the C functions).
_BUFFER_TYPES: dict[np.dtype[Any], tuple[int, str]] = {
    np.dtype(np.int16): (0, "int16"),
    np.dtype(np.int32): (1, "int32"),
    np.dtype(np.float32): (2, "float"),
    np.dtype(np.float64): (3, "double"),
}
_MAX_CHANNELS = 65536


def version() -> str:
    """The audio-to-haptics library's version, "1.0.0" (ash_version_string())."""
    return (library().ash_version_string() or b"").decode("ascii", "replace")


def _native(dtype: np.dtype[Any]) -> np.dtype[Any]:
    # A native-endian dtype compares equal to its key above; a byte-swapped one does not.
    return dtype if dtype.isnative else dtype.newbyteorder("=")


class Ash:
    """An audio-to-haptics handle (ash_create() ... ash_free()).

    Args:
        sample_rate: one of SAMPLE_RATES, Hz: the rate of the audio given and
            of the haptic signal returned.
        channels: the number of interleaved channels, 1 to 65536.
        dtype: the sample type of the arrays: int16, int32, float32 or
            float64. Integer samples are scaled to [-1, 1] and back.
        compute: the precision of the processing (AshCompute).
        preset: the synthesis preset (AshPreset).

    Raises AshError INVALID_PARAMETER for a value out of range (checked
    before the call), MEMORY when the library has no memory; TypeError for a
    dtype it does not take.

    A handle may be used from several threads: its calls take turns. Use it
    as a context manager, or call close(); it is also freed when collected.
    """

    def __init__(
        self,
        sample_rate: int,
        channels: int = 1,
        dtype: Any = np.float32,
        compute: AshCompute = AshCompute.DOUBLE,
        preset: AshPreset = AshPreset.DEFAULT,
    ) -> None:
        self._handle: int | None = None
        self._lock = threading.Lock()
        function = "ash_create"
        if isinstance(sample_rate, bool) or not isinstance(sample_rate, numbers.Integral) or sample_rate not in SAMPLE_RATES:
            raise AshError(AshErrorCode.INVALID_PARAMETER, function, f"sample_rate {sample_rate!r} is not one of {SAMPLE_RATES}")
        if isinstance(channels, bool) or not isinstance(channels, numbers.Integral) or not 1 <= channels <= _MAX_CHANNELS:
            raise AshError(AshErrorCode.INVALID_PARAMETER, function, f"channels {channels!r} is out of 1..{_MAX_CHANNELS}")
        try:
            kind = _native(np.dtype(dtype))
        except TypeError:
            raise TypeError(f"dtype {dtype!r} is not a NumPy type") from None
        if kind not in _BUFFER_TYPES:
            raise TypeError(f"dtype {kind} is not one of int16, int32, float32, float64")
        compute = self._enum(AshCompute, compute, "compute", function)
        preset = self._enum(AshPreset, preset, "preset", function)
        self._lib = library()
        self._dtype = kind
        self._buffer_type, suffix = _BUFFER_TYPES[kind]
        self._process = getattr(self._lib, f"ash_process_{suffix}")
        self._tokens = getattr(self._lib, f"ash_compute_haptic_token_{suffix}")
        self._generate = getattr(self._lib, f"ash_generate_{suffix}")
        self._channels = channels = int(channels)
        handle = self._lib.ash_create(int(sample_rate), channels, self._buffer_type, int(compute))
        if not handle:
            code = self._lib.ash_last_error(None)
            raise AshError(code if code < 0 else AshErrorCode.OTHER, function)
        self._handle = handle
        self._chunk = int(self._lib.ash_get_chunk_size(handle))
        if preset != AshPreset.DEFAULT:
            self.preset = preset

    @staticmethod
    def _enum(kind: Any, value: Any, name: str, function: str) -> Any:
        try:
            if isinstance(value, bool):
                raise ValueError
            return kind(value)
        except ValueError:
            raise AshError(AshErrorCode.INVALID_PARAMETER, function, f"{name} {value!r} is not a {kind.__name__}") from None

    # -- life cycle ---------------------------------------------------------

    def __enter__(self) -> Ash:
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __del__(self) -> None:
        try:
            self.close()
        except Exception:  # noqa: BLE001 - at collection, nothing to tell
            pass

    def close(self) -> None:
        """Free the handle (ash_free()). Closing twice does nothing."""
        lock = getattr(self, "_lock", None)
        if lock is None:
            return
        with lock:
            handle, self._handle = self._handle, None
            if handle:
                self._lib.ash_free(handle)

    @property
    def closed(self) -> bool:
        return self._handle is None

    def _call(self, function: Any, *args: Any) -> Any:
        # Under self._lock.
        if self._handle is None:
            raise ValueError("the Ash handle is closed")
        return function(self._handle, *args)

    # -- properties ---------------------------------------------------------

    @property
    def sample_rate(self) -> int:
        with self._lock:
            return int(self._call(self._lib.ash_get_sample_rate))

    @property
    def channels(self) -> int:
        return self._channels

    @property
    def dtype(self) -> np.dtype[Any]:
        return self._dtype

    @property
    def compute(self) -> AshCompute:
        with self._lock:
            return AshCompute(self._call(self._lib.ash_get_compute_type))

    @property
    def chunk_size(self) -> int:
        """Frames per chunk: 20 ms at the handle's rate (882 at 44100 Hz)."""
        return self._chunk

    @property
    def preset(self) -> AshPreset:
        """The synthesis preset; setting it starts every channel's stream over."""
        with self._lock:
            return AshPreset(self._call(self._lib.ash_get_preset))

    @preset.setter
    def preset(self, preset: AshPreset) -> None:
        function = "ash_set_preset"
        value = self._enum(AshPreset, preset, "preset", function)
        with self._lock:
            result = self._call(self._lib.ash_set_preset, int(value))
        if result < 0:
            raise AshError(result, function)

    def reset(self) -> None:
        """Start every channel's stream over (ash_reset()); the preset stays."""
        with self._lock:
            result = self._call(self._lib.ash_reset)
        if result < 0:
            raise AshError(result, "ash_reset")

    def token_size(self, frames: int) -> int:
        """Bytes of tokens that frames of audio give (ash_get_haptic_token_size())."""
        frames = self._frames(frames, "ash_get_haptic_token_size")
        with self._lock:
            size = int(self._call(self._lib.ash_get_haptic_token_size, frames))
        if size == 0 and frames > 0:
            raise AshError(self._lib.ash_last_error(None) or AshErrorCode.OTHER, "ash_get_haptic_token_size")
        return size

    # -- processing ---------------------------------------------------------

    @staticmethod
    def _frames(frames: Any, function: str) -> int:
        if isinstance(frames, bool) or not isinstance(frames, numbers.Integral) or frames < 0:
            raise AshError(AshErrorCode.INVALID_PARAMETER, function, f"frames {frames!r} must be an int of 0 or more")
        return int(frames)

    def _audio(self, audio: Any, name: str) -> np.ndarray[Any, Any]:
        """The array as the C call reads it: C-contiguous, the handle's dtype, frames x channels."""
        if not isinstance(audio, np.ndarray):
            raise TypeError(f"{name} must be a numpy.ndarray, not {type(audio).__name__}")
        if _native(audio.dtype) != self._dtype:
            raise TypeError(f"{name} has dtype {audio.dtype}; this handle takes {self._dtype}")
        if audio.ndim == 1 and self._channels == 1:
            pass
        elif audio.ndim != 2 or audio.shape[1] != self._channels:
            raise ValueError(
                f"{name} has shape {audio.shape}; this handle takes (frames, {self._channels})"
                + (" or (frames,)" if self._channels == 1 else "")
            )
        return np.ascontiguousarray(audio, dtype=self._dtype)

    def _output(self, out: Any, shape: tuple[int, ...]) -> np.ndarray[Any, Any]:
        if out is None:
            return np.empty(shape, dtype=self._dtype)
        if not isinstance(out, np.ndarray):
            raise TypeError(f"out must be a numpy.ndarray, not {type(out).__name__}")
        if out.dtype != self._dtype or out.shape != shape:
            raise ValueError(f"out must have shape {shape} and dtype {self._dtype}, not {out.shape} {out.dtype}")
        if not out.flags.c_contiguous or not out.flags.writeable:
            raise ValueError("out must be C-contiguous and writeable")
        return out

    def process(self, audio: np.ndarray[Any, Any], out: np.ndarray[Any, Any] | None = None) -> np.ndarray[Any, Any]:
        """Turn audio into its haptic signal (ash_process_X()).

        audio is frames x channels (or a 1-D array of frames for one
        channel) of the handle's dtype; the result has the same shape and
        dtype, each channel's haptic signal in place of its audio. out, when
        given, receives the result (it may be audio itself, if C-contiguous).

        Raises TypeError for another dtype, ValueError for another shape,
        AshError if the library fails.
        """
        data = self._audio(audio, "audio")
        result = self._output(out, data.shape)
        frames = data.shape[0]
        if frames == 0:
            return result
        with self._lock:
            code = self._call(self._process, data.ctypes.data, result.ctypes.data, frames)
        if code < 0:
            raise AshError(code, self._process.__name__)
        return result

    def compute_tokens(self, audio: np.ndarray[Any, Any]) -> np.ndarray[Any, Any]:
        """Analyse audio into haptic tokens (ash_compute_haptic_token_X()): a uint8 array.

        The tokens hold each chunk's four band values per channel; generate()
        turns them into the haptic signal, on this handle or one of another
        sample rate with the same channels and precision.
        """
        data = self._audio(audio, "audio")
        frames = data.shape[0]
        tokens = np.zeros(self.token_size(frames), dtype=np.uint8)
        if frames == 0:
            return tokens
        with self._lock:
            code = self._call(self._tokens, data.ctypes.data, tokens.ctypes.data, frames)
        if code < 0:
            raise AshError(code, self._tokens.__name__)
        return tokens

    def generate(self, tokens: np.ndarray[Any, Any] | bytes, frames: int) -> np.ndarray[Any, Any]:
        """Synthesise frames of haptic signal from tokens (ash_generate_X()).

        Returns frames x channels of the handle's dtype (1-D for one
        channel). A chunk whose token does not lie whole within tokens is
        silent.
        """
        function = self._generate.__name__
        frames = self._frames(frames, function)
        if isinstance(tokens, (bytes, bytearray)):
            tokens = np.frombuffer(bytes(tokens), dtype=np.uint8)
        if not isinstance(tokens, np.ndarray) or tokens.dtype != np.uint8 or tokens.ndim != 1:
            raise TypeError("tokens must be a 1-D uint8 array (from compute_tokens()) or bytes")
        # The library takes a non-const pointer: give it a copy of its own,
        # never empty, so that the address is never NULL.
        size = int(tokens.size)
        token_copy = np.zeros(max(size, 1), dtype=np.uint8)
        token_copy[:size] = tokens
        shape = (frames,) if self._channels == 1 else (frames, self._channels)
        result = np.empty(shape, dtype=self._dtype)
        if frames == 0:
            return result
        with self._lock:
            code = self._call(self._generate, token_copy.ctypes.data, size, result.ctypes.data, frames)
        if code < 0:
            raise AshError(code, function)
        return result
