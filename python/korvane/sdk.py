"""The SDK instance, its patterns and effects: KorvaneSDK.h and KorvaneSDKExperimental.h.

Threads. Each Sdk serialises the calls made on it by several Python threads,
as the C interface expects one caller per instance at a time. The connection
callback runs on the instance's worker thread; the library's log lines come
from whichever thread writes them and go to Python's logging. Neither
callback lets an exception reach the library: it is logged and dropped.
"""

from __future__ import annotations

import asyncio
import atexit
import contextlib
import ctypes
import json
import logging
import math
import numbers
import os
import threading
import time
from collections.abc import Callable, Iterator, Mapping
from dataclasses import dataclass
from typing import Any, Union

from . import _library
from ._library import ConnectionCallback, LogCallback, library
from .enums import AudioPreset, ConnectionState, DeviceType, EffectState, Link
from .errors import ErrorCode, KorvaneError, _code

__all__ = [
    "AudioSettings",
    "ConnectionEvent",
    "Device",
    "Effect",
    "OutputDeviceInfo",
    "Pattern",
    "Sdk",
    "list_ash_presets",
    "loopback_device_names",
    "output_device_apis",
    "output_device_info",
    "output_device_names",
    "sdk_version",
    "serial_number_to_string",
    "supported_sample_rates",
]

#: Logger of the package itself (callbacks that raised, for example).
logger = logging.getLogger("korvane")
#: Parent of the library's own log lines: "korvane.sdk.TAG", TAG being the
#: part of the library that wrote the line ("Korvane", "QuenraCore", ...).
sdk_logger = logging.getLogger("korvane.sdk")
# As for any library: its lines show where the application configures
# logging, and not on standard error otherwise. The package's own lines
# (a callback that raised) still do.
sdk_logger.addHandler(logging.NullHandler())

_NO_SERIAL = 0xFFFFFFFF
_INT32 = (-(2**31), 2**31 - 1)
_UINT32 = (0, 2**32 - 1)

PatternSource = Union[str, bytes, "os.PathLike[str]", Mapping[str, Any]]


# ---------------------------------------------------------------------------
# Argument checks: done before any call, so that ctypes never truncates a
# value silently and the library never sees what it would refuse.
# ---------------------------------------------------------------------------


def _integer(value: Any, name: str, function: str, bounds: tuple[int, int] = _INT32) -> int:
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError(f"{name} must be an int, not {type(value).__name__}")
    number = int(value)
    if not bounds[0] <= number <= bounds[1]:
        raise KorvaneError(ErrorCode.INVALID_PARAM, function, f"{name} = {number} is out of {bounds[0]}..{bounds[1]}")
    return number


def _float32(value: Any, name: str) -> float:
    """The value as the library will see it: a C float."""
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a number, not {type(value).__name__}")
    try:
        as_double = float(value)
    except OverflowError:
        as_double = math.copysign(math.inf, value)
    return ctypes.c_float(as_double).value


def _flag(value: Any, name: str) -> bool:
    if isinstance(value, bool) or (isinstance(value, numbers.Integral) and int(value) in (0, 1)):
        return bool(value)
    raise TypeError(f"{name} must be a bool, not {value!r}")


def _finite32(value: Any, name: str, function: str) -> float:
    number = _float32(value, name)
    if not math.isfinite(number):
        raise KorvaneError(ErrorCode.INVALID_PARAM, function, f"{name} must be a finite number, not {value!r}")
    return number


def _text(value: str | None, name: str) -> bytes | None:
    if value is None:
        return None
    if not isinstance(value, str):
        raise TypeError(f"{name} must be a str, not {type(value).__name__}")
    if "\0" in value:
        raise ValueError(f"{name} holds a NUL character")
    return value.encode("utf-8")


def _member(kind: Any, value: Any, name: str, function: str, code: ErrorCode = ErrorCode.INVALID_PARAM) -> Any:
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError(f"{name} must be a {kind.__name__}, not {type(value).__name__}")
    try:
        return kind(int(value))
    except ValueError:
        raise KorvaneError(code, function, f"{name} = {int(value)} is not a {kind.__name__}") from None


def _vest_target(device: Device | int, link: Link | None, function: str) -> tuple[int, int]:
    """The link and serial number a connection asks for: a Device's own
    link unless another is given, AUTODETECT for a bare serial number."""
    if isinstance(device, Device):
        serial = device.serial_number
        link = device.link if link is None else link
    else:
        serial = _integer(device, "serial number", function, _UINT32)
    return int(_member(Link, Link.AUTODETECT if link is None else link, "link", function)), serial


def _as_member(kind: Any, value: int, fallback: Any = None) -> Any:
    try:
        return kind(value)
    except ValueError:
        return fallback if fallback is not None else value


# ---------------------------------------------------------------------------
# Effect properties
# ---------------------------------------------------------------------------

# Python keyword -> (field of kvn_effect_properties_t, kind).
_PROPERTIES: dict[str, tuple[str, str]] = {
    "priority": ("priority", "int"),
    "volume": ("volume", "float"),
    "speed": ("speed", "float"),
    "repeat_count": ("repeatCount", "int"),
    "repeat_delay": ("repeatDelay", "float"),
    "play_at_time": ("playAtTime", "float"),
    "max_duration": ("maxDuration", "float"),
    "effect_boost": ("effectBoost", "int"),
    "override_pattern_boost": ("overridePatternBoost", "bool"),
    "height": ("height", "float"),
    "heading": ("heading", "float"),
    "tilting": ("tilting", "float"),
    "front_back_inversion": ("frontBackInversion", "bool"),
    "up_down_inversion": ("upDownInversion", "bool"),
    "right_left_inversion": ("rightLeftInversion", "bool"),
    "front_back_addition": ("frontBackAddition", "bool"),
    "up_down_addition": ("upDownAddition", "bool"),
    "right_left_addition": ("rightLeftAddition", "bool"),
}
_SPEED_MIN = ctypes.c_float(0.01).value


def effect_properties(**properties: Any) -> _library.EffectProperties:
    """Build a kvn_effect_properties_t: the defaults, then the given keywords.

    The keywords are those of Sdk.play(). The record is checked as
    kvn_playEffect() checks it, on the values as C floats: KorvaneError
    (INVALID_PARAM) for a priority outside 1 to 10, a volume outside 0 to
    250, a speed outside 0.01 to 100, an effect_boost outside -100 to 100
    with override_pattern_boost, NaN or an infinity in any number, or an
    integer that does not fit in 32 bits. TypeError for an unknown keyword or
    a value of the wrong type.
    """
    function = "kvn_playEffect"
    record = _library.EffectProperties()
    library().kvn_defaultEffectProperties(ctypes.byref(record))
    for name, value in properties.items():
        if name not in _PROPERTIES:
            raise TypeError(f"unknown effect property {name!r}; the properties are: {', '.join(_PROPERTIES)}")
        field, kind = _PROPERTIES[name]
        if kind == "int":
            setattr(record, field, _integer(value, name, function))
        elif kind == "float":
            setattr(record, field, _finite32(value, name, function))
        else:
            setattr(record, field, _flag(value, name))
    ranges = (("priority", 1, 10), ("volume", 0.0, 250.0), ("speed", _SPEED_MIN, 100.0))
    for name, low, high in ranges:
        value = getattr(record, _PROPERTIES[name][0])
        if not low <= value <= high:
            raise KorvaneError(ErrorCode.INVALID_PARAM, function, f"{name} = {value:g} is out of {low:g}..{high:g}")
    if record.overridePatternBoost and not -100 <= record.effectBoost <= 100:
        raise KorvaneError(
            ErrorCode.INVALID_PARAM,
            function,
            f"effect_boost = {record.effectBoost} is out of -100..100 (with override_pattern_boost)",
        )
    return record


# ---------------------------------------------------------------------------
# Records
# ---------------------------------------------------------------------------


@dataclass(frozen=True)
class Device:
    """One vest found by a scan (a copy of kvn_device_info_t)."""

    link: Link  #: the link on which the vest was found
    serial_number: int  #: the number to give to Sdk.connect()
    device_type: DeviceType  #: the vest's model
    firmware_version: str  #: the firmware version text the vest reported

    @property
    def serial_text(self) -> str:
        """The serial number as kvn_serialNumberToString() writes it."""
        return serial_number_to_string(self.serial_number)


@dataclass(frozen=True)
class ConnectionEvent:
    """What the connection callback received (kvn_connection_callback_t).

    state is CONNECTED or DISCONNECTED; error is NO_ERROR with CONNECTED,
    and with DISCONNECTED why the connection failed or ended (NO_ERROR for
    a normal end); serial_number is the vest's, 0xFFFFFFFF for an audio
    output.
    """

    state: ConnectionState
    error: ErrorCode | int
    serial_number: int


@dataclass(frozen=True)
class AudioSettings:
    """An audio output for playing effects on a sound card (kvn_audio_settings_t).

    Start from AudioSettings.default() and change what you need with
    dataclasses.replace().
    """

    #: letters that must appear in the output's name; "default_output" for
    #: the system default output; None or "" for any output
    device_name: str | None
    #: host audio API name, compared exactly; "any_API" for any
    audio_api: str | None
    #: stream sample rate, Hz
    sample_rate: int
    #: frames per buffer, 1 to 65536
    buffer_size: int
    #: output channels, not 0; negative for the output's maximum
    channels: int
    #: output latency, seconds; 0 or less for the output's default
    suggested_latency: float

    @classmethod
    def default(cls) -> AudioSettings:
        """The library's defaults (kvn_exp_defaultAudioSettings())."""
        record = _library.AudioSettings()
        library().kvn_exp_defaultAudioSettings(ctypes.byref(record))
        return cls(
            device_name=record.deviceName.decode("utf-8") if record.deviceName is not None else None,
            audio_api=record.audioAPI.decode("utf-8") if record.audioAPI is not None else None,
            sample_rate=record.sampleRate,
            buffer_size=record.bufferSize,
            channels=record.nbStreamChannels,
            suggested_latency=record.suggestedOutputLatency,
        )

    def _record(self, function: str) -> _library.AudioSettings:
        record = _library.AudioSettings()
        # The structure keeps the encoded texts alive as long as itself.
        record.deviceName = _text(self.device_name, "device_name")
        record.audioAPI = _text(self.audio_api, "audio_api")
        record.sampleRate = _integer(self.sample_rate, "sample_rate", function, _UINT32)
        record.bufferSize = _integer(self.buffer_size, "buffer_size", function, (1, 65536))
        record.nbStreamChannels = _integer(self.channels, "channels", function)
        if record.nbStreamChannels == 0:
            raise KorvaneError(ErrorCode.INVALID_PARAM, function, "channels must not be 0")
        record.suggestedOutputLatency = _finite32(self.suggested_latency, "suggested_latency", function)
        return record


@dataclass(frozen=True)
class OutputDeviceInfo:
    """An audio output reached through a host audio API (kvn_exp_getOutputDeviceInfo())."""

    max_channels: int
    default_low_latency: float  #: seconds
    default_high_latency: float  #: seconds


# ---------------------------------------------------------------------------
# The library's log, into Python's logging
# ---------------------------------------------------------------------------

_LOG_LEVELS = {
    0: logging.DEBUG,
    1: logging.DEBUG,
    2: logging.INFO,
    3: logging.WARNING,
    4: logging.ERROR,
    5: logging.CRITICAL,
}
_log_bridge: Any = None  # the ctypes callback: referenced for the whole process
_tag_loggers: dict[str, logging.Logger] = {}
_setup_lock = threading.Lock()


def _on_log(level: int, tag: int | None, message: int | None) -> None:
    _in_log.active = True
    try:
        name = _library.text(tag, 200).replace(".", "_") or "unknown"
        target = _tag_loggers.get(name)
        if target is None:
            target = _tag_loggers.setdefault(name, sdk_logger.getChild(name))
        python_level = _LOG_LEVELS.get(level, logging.INFO)
        if target.isEnabledFor(python_level):
            target.log(python_level, "%s", _library.text(message))
    except BaseException:  # noqa: BLE001 - nothing may reach the library's thread
        pass
    finally:
        _in_log.active = False


def _bridge_log(lib: ctypes.CDLL) -> None:
    """Send the library's log to Python's logging: process-wide, before the first instance.

    Installed before the first kvn_createSDKInstance(), it also means the
    library writes no log file.
    """
    global _log_bridge
    with _setup_lock:
        if _log_bridge is None:
            _log_bridge = LogCallback(_on_log)
            lib.kvn_setLogCallback(_log_bridge)
            atexit.register(_close_all)


# ---------------------------------------------------------------------------
# Instances
# ---------------------------------------------------------------------------

# Every open instance, so that its callback object lives as long as the
# library may call it, and so that the instances left open are freed at exit.
_open_instances: dict[int, Sdk] = {}
# Creating and freeing instances take turns.
_instances_lock = threading.Lock()
# Per thread: the instances whose connection callback this thread is running,
# and whether it is delivering a line of the library's log.
_in_callback = threading.local()
_in_log = threading.local()


def _refuse_in_callbacks(function: str) -> None:
    # Creating and freeing instances wait for worker threads, which may be
    # the very thread a callback runs on, or wait for it.
    if _callback_ids() or getattr(_in_log, "active", False):
        raise KorvaneError(ErrorCode.PROCESS_RUNNING, function, "not from a callback of the library")


def _callback_ids() -> set[int]:
    ids = getattr(_in_callback, "ids", None)
    if ids is None:
        ids = _in_callback.ids = set()
    return ids


def _close_all() -> None:
    for sdk in list(_open_instances.values()):
        try:
            sdk.close()
        except Exception:  # noqa: BLE001 - exiting anyway
            pass
    lib = _library._loaded
    if lib is not None:
        lib.kvn_setLogCallback(LogCallback())  # a NULL callback: the library goes quiet


def _settle(future: asyncio.Future[None]) -> None:
    if not future.done():
        future.set_result(None)


class Sdk:
    """An SDK instance: kvn_createSDKInstance() ... kvn_freeSDKInstance().

    Use it as a context manager, or call close(); instances still open when
    the interpreter exits are freed then. The library's log lines go to the
    logger "korvane.sdk.TAG" (INFO and above); no log file is written.

    Raises LibraryError when libKorvaneSDK.so cannot be loaded, KorvaneError
    when the instance cannot be created.

    From inside a connection callback no instance may be created or closed,
    and no scan or connection started (KorvaneError PROCESS_RUNNING): the
    callback runs on the worker thread that those calls wait for.
    """

    def __init__(self) -> None:
        lib = library()
        _refuse_in_callbacks("kvn_createSDKInstance")
        _bridge_log(lib)
        self._lib = lib
        self._id: int | None = None
        self._lock = threading.RLock()
        self._events = threading.Condition()
        self._event_count = 0
        self._last_event: ConnectionEvent | None = None
        self._last_reason = ""
        self._connect_mark: int | None = None
        self._async_waiters: list[tuple[asyncio.AbstractEventLoop, asyncio.Future[None]]] = []
        self._callback: Callable[[ConnectionEvent], Any] | None = None
        self._trampoline = ConnectionCallback(self._on_connection)
        with _instances_lock:
            sdk_id = lib.kvn_createSDKInstance(None)
            if sdk_id < 0:
                raise KorvaneError(sdk_id, "kvn_createSDKInstance")
            self._id = sdk_id
            _open_instances[sdk_id] = self
        result = lib.kvn_setConnectionCallback(sdk_id, self._trampoline, None)
        if result < 0:
            self.close()
            raise KorvaneError(result, "kvn_setConnectionCallback")

    # -- life cycle ---------------------------------------------------------

    def __enter__(self) -> Sdk:
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __repr__(self) -> str:
        return f"<korvane.Sdk id={self._id}>" if self._id is not None else "<korvane.Sdk closed>"

    @property
    def id(self) -> int:
        """The instance id; KorvaneError NO_INSTANCE once closed."""
        return self._require_open("kvn_createSDKInstance")

    @property
    def closed(self) -> bool:
        return self._id is None

    def close(self) -> None:
        """Free the instance (kvn_freeSDKInstance()).

        Stops the stream, disconnects, waits for the worker thread (a running
        scan is waited for), then releases the patterns and effects. Closing
        twice does nothing.
        """
        function = "kvn_freeSDKInstance"
        _refuse_in_callbacks(function)
        with self._lock:
            if self._id is None:
                return
            sdk_id = self._id
            with _instances_lock:
                self._lib.kvn_freeSDKInstance(sdk_id)
                # The call returns nothing: the instance is gone once its id is
                # unknown. Until then the library may call the callback, which
                # therefore stays referenced.
                if self._lib.kvn_scanStatus(sdk_id) != ErrorCode.NO_INSTANCE:
                    raise KorvaneError(ErrorCode.PROCESS_RUNNING, function, "the library refused to free the instance")
                self._id = None
                _open_instances.pop(sdk_id, None)
        # The library calls the callback no more; whoever waits learns it now.
        self._wake()

    # -- calls --------------------------------------------------------------

    def _require_open(self, function: str) -> int:
        sdk_id = self._id
        if sdk_id is None:
            raise KorvaneError(ErrorCode.NO_INSTANCE, function, "the Sdk is closed")
        return sdk_id

    def _inside_callback(self) -> bool:
        return self._id in _callback_ids()

    def _refuse_in_callback(self, function: str) -> None:
        if _callback_ids():
            raise KorvaneError(ErrorCode.PROCESS_RUNNING, function, "not from a connection callback")

    @contextlib.contextmanager
    def _turn(self, function: str) -> Iterator[int]:
        """The instance's calls take turns; yields the instance id.

        The connection callback does not wait for its turn: the thread whose
        turn it is may be waiting for the callback's thread (close()). A
        handler of the library's log may not call at all: the library may
        hold the instance's lock while it logs.
        """
        if getattr(_in_log, "active", False):
            raise KorvaneError(ErrorCode.PROCESS_RUNNING, function, "not from a handler of the library's log")
        if self._inside_callback():
            yield self._require_open(function)
            return
        with self._lock:
            yield self._require_open(function)

    def _call(self, function: str, *args: Any) -> Any:
        with self._turn(function) as sdk_id:
            return getattr(self._lib, function)(sdk_id, *args)

    def _check(self, function: str, *args: Any) -> int:
        with self._turn(function) as sdk_id:
            result = getattr(self._lib, function)(sdk_id, *args)
            if result < 0:
                # Read in the same turn, before another call can replace it.
                raise KorvaneError(result, function, self._refusal_reason(sdk_id))
        return int(result)

    def _refusal_reason(self, sdk_id: int) -> str:
        """Why the library refused, beyond the code (kvn_exp_getLastRefusalReason())."""
        raw = self._lib.kvn_exp_getLastRefusalReason(sdk_id)
        return raw.decode("utf-8", "replace") if raw else ""

    # -- connection events --------------------------------------------------

    def _on_connection(self, state: int, error: int, serial_number: int, _user_data: Any) -> None:
        # Runs on the worker thread; nothing raised here may reach the library.
        # The waiters learn of the event once the application's callback has
        # returned, so that what it did is done when they wake.
        try:
            event = ConnectionEvent(
                _as_member(ConnectionState, state), _code(error, ErrorCode), int(serial_number)
            )
        except BaseException:  # noqa: BLE001
            logger.exception("Korvane: could not read a connection event")
            return
        reason = ""
        sdk_id = self._id
        if event.state == ConnectionState.DISCONNECTED and event.error != ErrorCode.NO_ERROR and sdk_id is not None:
            try:
                reason = self._refusal_reason(sdk_id)
            except BaseException:  # noqa: BLE001
                logger.exception("Korvane: could not read why the connection failed")
        callback = self._callback
        if callback is not None:
            ids = _callback_ids()
            marker = self._id if self._id is not None else -1
            ids.add(marker)
            try:
                callback(event)
            except BaseException:  # noqa: BLE001
                logger.exception("The connection callback %r raised an exception; it was ignored", callback)
            finally:
                ids.discard(marker)
        try:
            with self._events:
                self._event_count += 1
                self._last_event = event
                self._last_reason = reason
            self._wake()
        except BaseException:  # noqa: BLE001
            logger.exception("Korvane: could not record a connection event")

    def _wake(self) -> None:
        with self._events:
            self._events.notify_all()
            waiters, self._async_waiters = self._async_waiters, []
        for loop, future in waiters:
            try:
                loop.call_soon_threadsafe(_settle, future)
            except RuntimeError:  # the loop is closed: nobody waits any more
                pass

    def set_connection_callback(self, callback: Callable[[ConnectionEvent], Any] | None) -> None:
        """Set the callable that receives each ConnectionEvent, or None for none.

        It runs on the instance's worker thread, once a connection is made
        (CONNECTED) and once it fails or ends (DISCONNECTED). It may read the
        connection state and the vest's details and call disconnect(wait=False);
        keep it short. An exception it raises is logged (logger "korvane")
        and dropped.
        """
        if callback is not None and not callable(callback):
            raise TypeError(f"the callback must be callable, not {type(callback).__name__}")
        self._callback = callback

    @property
    def last_event(self) -> ConnectionEvent | None:
        """The last ConnectionEvent received, or None."""
        with self._events:
            return self._last_event

    # -- scanning and connection --------------------------------------------

    def scan(self, link: Link = Link.AUTODETECT, timeout: float = 30.0) -> list[Device]:
        """Scan for vests and return what was found (kvn_scanDevices()).

        Waits for the scan to end: USB is quick, WiFi takes about a second,
        Bluetooth tens of seconds. An empty list is not an error.

        Raises KorvaneError (PROCESS_RUNNING while a scan runs, ALREADY_CONNECTED
        while connected, ...), or TimeoutError when the scan outlasts timeout
        seconds (it goes on; devices() reads its result later).
        """
        function = "kvn_scanDevices"
        self._refuse_in_callback(function)
        link = _member(Link, link, "link", function)
        self._check(function, int(link))
        deadline = time.monotonic() + timeout
        while self._check("kvn_scanStatus") == 1:
            if time.monotonic() >= deadline:
                raise TimeoutError(f"the scan did not end within {timeout} s")
            time.sleep(0.05)
        return self.devices()

    @property
    def scanning(self) -> bool:
        """Whether a scan runs (kvn_scanStatus())."""
        return self._check("kvn_scanStatus") == 1

    def devices(self) -> list[Device]:
        """The vests found by the last scan (kvn_getFirstScannedDevice()), copied."""
        function = "kvn_getFirstScannedDevice"
        found: list[Device] = []
        with self._turn(function) as sdk_id:  # the list lives until the next scan, held off meanwhile
            record = self._lib.kvn_getFirstScannedDevice(sdk_id)
            while record and len(found) < 10_000:
                info = record.contents
                found.append(
                    Device(
                        link=_as_member(Link, info.outputType),
                        serial_number=int(info.serialNumber),
                        device_type=_as_member(DeviceType, info.deviceType, DeviceType.UNKNOWN),
                        firmware_version=_library.text(info.deviceVersion),
                    )
                )
                record = info.next
        return found

    def _start_connection(self, function: str, start: Callable[[], int], callback: Any) -> None:
        self._refuse_in_callback(function)
        if callback is not None and not callable(callback):
            raise TypeError(f"the callback must be callable, not {type(callback).__name__}")
        with self._lock:
            if self.scanning:
                raise KorvaneError(ErrorCode.PROCESS_RUNNING, function, "a scan is running")
            state = self.connection_state
            if state != ConnectionState.DISCONNECTED:
                raise KorvaneError(ErrorCode.ALREADY_CONNECTED, function, f"the instance is {state.name.lower()}")
            if callback is not None:
                self._callback = callback
            with self._events:
                mark = self._event_count
            result = start()
            if result < 0:
                raise KorvaneError(result, function, self._refusal_reason(self._require_open(function)))
            self._connect_mark = mark

    def connect(
        self,
        device: Device | int = 0,
        link: Link | None = None,
        *,
        callback: Callable[[ConnectionEvent], Any] | None = None,
    ) -> None:
        """Start connecting to a vest (kvn_connectDevice()); returns at once.

        device is a Device from scan() or a serial number (0: the first vest
        that answers); link defaults to the Device's link, else AUTODETECT.
        callback, when given, replaces the connection callback first (see
        set_connection_callback()). wait_connected() waits for the outcome.

        The library refuses a connection silently; this method raises instead:
        KorvaneError PROCESS_RUNNING while a scan runs, ALREADY_CONNECTED
        unless disconnected, INVALID_PARAM for a link or serial number out of
        range.
        """
        function = "kvn_connectDevice"
        link, serial = _vest_target(device, link, function)
        self._start_connection(function, lambda: self._call(function, link, serial), callback)

    def wait_connected(self, timeout: float = 10.0) -> int:
        """Wait until the connection started last is made; return the serial number.

        Raises KorvaneError with the callback's error when the connection
        failed or has already ended (NO_DEVICE_CONNECTED when no connection
        was started), TimeoutError after timeout seconds: the attempt then
        goes on, and ends by itself.
        """
        if self._inside_callback():
            raise RuntimeError("wait_connected() from the connection callback would wait for itself")
        deadline = time.monotonic() + timeout
        with self._events:
            while True:
                done, serial, error = self._connection_outcome()
                if done:
                    break
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"no connection within {timeout} s")
                self._events.wait(left)
        if error is not None:
            raise error
        return serial  # type: ignore[return-value]

    async def wait_connected_async(self, timeout: float = 10.0) -> int:
        """wait_connected() for asyncio: the event loop runs on while it waits."""
        loop = asyncio.get_running_loop()
        deadline = loop.time() + timeout
        while True:
            with self._events:
                done, serial, error = self._connection_outcome()
                if not done:
                    future: asyncio.Future[None] = loop.create_future()
                    self._async_waiters.append((loop, future))
            if done:
                if error is not None:
                    raise error
                return serial  # type: ignore[return-value]
            left = deadline - loop.time()
            try:
                if left <= 0:
                    raise asyncio.TimeoutError
                await asyncio.wait_for(future, left)
            except asyncio.TimeoutError:
                raise TimeoutError(f"no connection within {timeout} s") from None

    def _connection_outcome(self) -> tuple[bool, int | None, Exception | None]:
        # Under self._events.
        function = "kvn_connectDevice"
        if self._id is None:
            return True, None, KorvaneError(ErrorCode.NO_INSTANCE, function, "the Sdk is closed")
        mark = self._connect_mark
        if mark is None:
            return True, None, KorvaneError(ErrorCode.NO_DEVICE_CONNECTED, function, "no connection was started")
        if self._event_count == mark or self._last_event is None:
            return False, None, None
        event = self._last_event
        if event.state == ConnectionState.CONNECTED:
            return True, event.serial_number, None
        if event.error == ErrorCode.NO_ERROR:
            return True, None, KorvaneError(ErrorCode.NO_DEVICE_CONNECTED, function, "the connection has ended")
        return True, None, KorvaneError(event.error, function, self._last_reason or "the connection failed or ended")

    def disconnect(self, wait: bool = True, timeout: float = 10.0) -> None:
        """Disconnect the vest or audio output (kvn_disconnectDevice()).

        With wait, returns once the connection callback has received
        DISCONNECTED (TimeoutError after timeout seconds); from the
        connection callback it never waits. Effects still playing are kept
        for the next connection.

        Raises KorvaneError NO_DEVICE_CONNECTED when nothing is connected,
        PROCESS_RUNNING while a connection or disconnection is under way.
        """
        with self._events:
            mark = self._event_count
        self._check("kvn_disconnectDevice")
        if not wait or self._inside_callback():
            return
        deadline = time.monotonic() + timeout
        with self._events:
            while not (
                self._event_count > mark
                and self._last_event is not None
                and self._last_event.state == ConnectionState.DISCONNECTED
            ):
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"not disconnected within {timeout} s")
                self._events.wait(left)

    @property
    def connection_state(self) -> ConnectionState:
        """The connection state (kvn_connectionStatus())."""
        return _as_member(ConnectionState, self._call("kvn_connectionStatus"))

    # -- the connected vest -------------------------------------------------

    @property
    def serial_number(self) -> int | None:
        """The serial number of the current or last vest; None before any (kvn_getKorvaneSerialNumber())."""
        number = int(self._call("kvn_getKorvaneSerialNumber"))
        return None if number == _NO_SERIAL else number

    @property
    def serial_number_text(self) -> str:
        """kvn_getKorvaneSerialNumberAsString(): "noDeviceConnected" before any vest."""
        return (self._call("kvn_getKorvaneSerialNumberAsString") or b"").decode("utf-8", "replace")

    @property
    def firmware_version(self) -> str:
        """The firmware version text the vest reported (kvn_getKorvaneVersion())."""
        return (self._call("kvn_getKorvaneVersion") or b"").decode("utf-8", "replace")

    @property
    def device_type(self) -> DeviceType:
        """The vest's model (kvn_getKorvaneType())."""
        return _as_member(DeviceType, self._call("kvn_getKorvaneType"), DeviceType.UNKNOWN)

    # -- intensity ----------------------------------------------------------

    @property
    def global_intensity_boost(self) -> int:
        """The boost added to every effect, -100 to 100 (kvn_get/setGlobalIntensityBoost()).

        The boost is stored as a whole percentage, so most values read back
        lower in magnitude than they were set (75 reads 74, 1 to 23 read 0).
        """
        result = self._call("kvn_getGlobalIntensityBoost")
        if result in (ErrorCode.OTHER, ErrorCode.NO_INSTANCE):
            raise KorvaneError(result, "kvn_getGlobalIntensityBoost")
        return int(result)

    @global_intensity_boost.setter
    def global_intensity_boost(self, boost: int) -> None:
        function = "kvn_setGlobalIntensityBoost"
        self._check(function, _integer(boost, "boost", function))

    # -- patterns and effects -----------------------------------------------

    def load_pattern(self, source: PatternSource) -> Pattern:
        """Load a pattern (kvn_loadPatternFromJSON()).

        source is the JSON document as text (a str starting with "{", or
        bytes), a path to a document file (str or os.PathLike), or the
        document as a dict. docs/patterns.md describes the document.

        Raises KorvaneError CORE_INVALID_KVX for a document that is not a
        valid pattern (the log, "korvane.sdk.QuenraCore", says why), or
        INVALID_JSON with the legacy back-end; OSError for a file that cannot
        be read; ValueError for a text holding a NUL character.
        """
        function = "kvn_loadPatternFromJSON"
        if isinstance(source, Mapping):
            document = json.dumps(source).encode("utf-8")
        elif isinstance(source, bytes):
            document = source
        elif isinstance(source, str) and source.lstrip().startswith("{"):
            document = source.encode("utf-8")
        elif isinstance(source, (str, os.PathLike)):
            with open(source, "rb") as file:
                document = file.read()
        else:
            raise TypeError(f"a pattern is a JSON text, a path or a dict, not {type(source).__name__}")
        if b"\0" in document:
            raise ValueError("the pattern document holds a NUL character")
        return Pattern(self, self._check(function, document))

    def play(self, pattern: Pattern | int, **properties: Any) -> Effect:
        """Play an effect of a loaded pattern (kvn_playEffect()).

        Keyword properties (kvn_effect_properties_t; docs/effect-properties.md),
        the others keep their defaults:
            priority (1 to 10, default 5), volume (percent, 0 to 250, 100),
            speed (0.01 to 100, 1), repeat_count (0 repeats without end, 1),
            repeat_delay (s, 0), play_at_time (s, 0), max_duration (s, 0 for
            no limit), effect_boost (-100 to 100, 0), override_pattern_boost
            (False), height (m, 0), heading (degrees, 0), tilting (degrees,
            0), front_back_inversion, up_down_inversion, right_left_inversion,
            front_back_addition, up_down_addition, right_left_addition (False).

        The effect waits while nothing streams, and starts when streaming
        starts. Raises KorvaneError: INVALID_PARAM for a property out of range
        (checked before the call, as the library checks it),
        CORE_PATTERN_NOT_ALLOCATED for a pattern that is not loaded,
        CORE_INVALID_ARGUMENT for a negative play_at_time, PLAY_IGNORED when
        an accumulation window's limit is reached; TypeError for an unknown
        keyword or a value of the wrong type.
        """
        function = "kvn_playEffect"
        pattern_id = _pattern_id(pattern, function)
        record = effect_properties(**properties)
        return Effect(self, self._check(function, pattern_id, record), pattern_id)

    def set_accumulation_window(
        self, main: Pattern | int, fallback: Pattern | int, time_window: float, max_accumulation: int = 0
    ) -> None:
        """Play fallback instead of main when main is played again within time_window seconds.

        At most max_accumulation fallback plays per window (0 for no limit);
        further plays raise KorvaneError PLAY_IGNORED
        (kvn_setAccumulationWindowToPattern()). INVALID_PARAM if either
        pattern is not loaded.
        """
        function = "kvn_setAccumulationWindowToPattern"
        self._check(
            function,
            _pattern_id(main, function),
            _pattern_id(fallback, function),
            _float32(time_window, "time_window"),
            _integer(max_accumulation, "max_accumulation", function),
        )

    def erase_accumulation_window(self, main: Pattern | int) -> None:
        """Remove a pattern's accumulation window; INVALID_PARAM if it has none."""
        function = "kvn_eraseAccumulationWindowToPattern"
        self._check(function, _pattern_id(main, function))

    def pause_all(self) -> None:
        """Pause every effect (kvn_pauseAll()); they still read as playing."""
        self._check("kvn_pauseAll")

    def resume_all(self) -> None:
        """Resume the effects paused by pause_all() (kvn_resumeAll())."""
        self._check("kvn_resumeAll")

    def stop_all(self) -> None:
        """Stop every effect at once, without fade-out (kvn_stopAll())."""
        self._check("kvn_stopAll")

    # -- experimental -------------------------------------------------------

    def enable_legacy_backend(self, enable: bool = True) -> None:
        """Select the legacy command back-end, or host rendering again (kvn_exp_enableLegacyBackend()).

        Takes effect at the next scan() or connect() made while disconnected.
        See docs/legacy-backend.md.
        """
        self._call("kvn_exp_enableLegacyBackend", _flag(enable, "enable"))

    def connect_audio(
        self,
        preset: AudioPreset = AudioPreset.CUSTOM_DEVICE,
        settings: AudioSettings | None = None,
        *,
        callback: Callable[[ConnectionEvent], Any] | None = None,
    ) -> None:
        """Play the effects on a multi-channel audio output instead of a vest (kvn_exp_connectAudio()).

        Returns at once; wait_connected() waits for the output to play (its
        serial number reads 0xFFFFFFFF). settings defaults to
        AudioSettings.default(); every preset but CUSTOM_DEVICE overwrites
        all of it but the buffer size. Raises as connect(); INVALID_PARAM for
        a buffer size outside 1 to 65536 or a channel count of 0,
        OUTPUT_NOT_SUPPORTED for a preset that is not an AudioPreset.
        """
        function = "kvn_exp_connectAudio"
        preset = _member(AudioPreset, preset, "preset", function, ErrorCode.OUTPUT_NOT_SUPPORTED)
        record = (settings or AudioSettings.default())._record(function)
        self._start_connection(function, lambda: self._call(function, int(preset), record), callback)

    def connect_ash(
        self,
        loopback_device: str,
        device: Device | int = 0,
        link: Link | None = None,
        *,
        callback: Callable[[ConnectionEvent], Any] | None = None,
    ) -> None:
        """Turn the sound the computer plays into haptics on a vest (kvn_exp_connectAsh()).

        loopback_device is the beginning of a capture device's name (see
        loopback_device_names()); device and link as for connect(). Raises
        as connect(); INVALID_PARAM when no such capture device exists,
        PORT_AUDIO_ERROR when PortAudio cannot start.
        """
        function = "kvn_exp_connectAsh"
        link, serial = _vest_target(device, link, function)
        name = _text(loopback_device, "loopback_device")
        self._start_connection(function, lambda: self._call(function, link, serial, name), callback)

    def connect_ash_audio(
        self,
        loopback_device: str,
        preset: AudioPreset = AudioPreset.CUSTOM_DEVICE,
        settings: AudioSettings | None = None,
        *,
        callback: Callable[[ConnectionEvent], Any] | None = None,
    ) -> None:
        """Turn the sound the computer plays into haptics on an audio output (kvn_exp_connectAshAudio())."""
        function = "kvn_exp_connectAshAudio"
        preset = _member(AudioPreset, preset, "preset", function, ErrorCode.OUTPUT_NOT_SUPPORTED)
        name = _text(loopback_device, "loopback_device")
        record = (settings or AudioSettings.default())._record(function)
        self._start_connection(function, lambda: self._call(function, int(preset), name, record), callback)

    @property
    def ash_volume(self) -> float:
        """The audio-to-haptics gain (kvn_exp_get/setAshVolume()); 0.0 unless that back-end is in use."""
        volume = float(self._call("kvn_exp_getAshVolume"))
        if volume < 0:
            raise KorvaneError(int(volume), "kvn_exp_getAshVolume")
        return volume

    @ash_volume.setter
    def ash_volume(self, volume: float) -> None:
        self._check("kvn_exp_setAshVolume", _float32(volume, "volume"))

    @property
    def ash_preset(self) -> int:
        """The audio-to-haptics preset, 0 to 3 (kvn_exp_get/setAshPreset(); names: list_ash_presets()).

        Setting it raises KorvaneError ASH_ERROR unless that back-end is in
        use, INVALID_PARAM outside 0 to 3.
        """
        return self._check("kvn_exp_getAshPreset")

    @ash_preset.setter
    def ash_preset(self, preset: int) -> None:
        function = "kvn_exp_setAshPreset"
        self._check(function, _integer(preset, "preset", function))


def _pattern_id(pattern: Pattern | int, function: str) -> int:
    if isinstance(pattern, Pattern):
        return pattern.id
    return _integer(pattern, "pattern id", function)


class Pattern:
    """A loaded pattern: an id of its Sdk."""

    def __init__(self, sdk: Sdk, pattern_id: int) -> None:
        self.sdk = sdk
        self.id = pattern_id

    def __repr__(self) -> str:
        return f"<korvane.Pattern id={self.id}>"

    def play(self, **properties: Any) -> Effect:
        """Play an effect of this pattern: Sdk.play()."""
        return self.sdk.play(self, **properties)

    def unload(self) -> None:
        """Unload the pattern (kvn_unloadPattern()); its playing effects go on to their end."""
        self.sdk._check("kvn_unloadPattern", self.id)

    @property
    def intensity_boost(self) -> int:
        """The pattern's own boost (kvn_getPatternIntensityBoost())."""
        return int(self.sdk._call("kvn_getPatternIntensityBoost", self.id))


class Effect:
    """One play of a pattern: an effect id of its Sdk."""

    def __init__(self, sdk: Sdk, effect_id: int, pattern_id: int) -> None:
        self.sdk = sdk
        self.id = effect_id
        self.pattern_id = pattern_id

    def __repr__(self) -> str:
        return f"<korvane.Effect id={self.id} of pattern {self.pattern_id}>"

    @property
    def state(self) -> EffectState:
        """PLAYING (also while waiting, paused or fading out) or NOT_PLAYING (kvn_effectState())."""
        value = self.sdk._call("kvn_effectState", self.id)
        # 0 is how some descriptions of the legacy back-end name an effect
        # queued but not started yet: it plays as far as the caller is concerned.
        return EffectState.PLAYING if value in (0, EffectState.PLAYING) else EffectState.NOT_PLAYING

    @property
    def playing(self) -> bool:
        return self.state == EffectState.PLAYING

    def stop(self, fade: float = 0.0) -> None:
        """Stop the effect with a fade-out of fade seconds (kvn_stopEffect()); 0 stops it at once."""
        function = "kvn_stopEffect"
        self.sdk._check(function, self.id, _float32(fade, "fade"))

    def wait(self, timeout: float | None = None) -> bool:
        """Wait until the effect no longer plays; False if it still plays after timeout seconds."""
        deadline = None if timeout is None else time.monotonic() + timeout
        while self.playing:
            if deadline is not None and time.monotonic() >= deadline:
                return False
            time.sleep(0.02)
        return True

    def set_volume(self, volume: float) -> None:
        """Change the volume of the playing effect (kvn_exp_setEffectVolume()).

        Checked as play() checks it (0 to 250): KorvaneError INVALID_PARAM.
        Without effect with the legacy back-end.
        """
        function = "kvn_exp_setEffectVolume"
        value = _finite32(volume, "volume", function)
        if not 0.0 <= value <= 250.0:
            raise KorvaneError(ErrorCode.INVALID_PARAM, function, f"volume = {value:g} is out of 0..250")
        self.sdk._call(function, self.id, value)

    def set_speed(self, speed: float) -> None:
        """Change the speed of the playing effect (kvn_exp_setEffectSpeed()).

        Checked as play() checks it (0.01 to 100): KorvaneError INVALID_PARAM.
        Without effect with the legacy back-end.
        """
        function = "kvn_exp_setEffectSpeed"
        value = _finite32(speed, "speed", function)
        if not _SPEED_MIN <= value <= 100.0:
            raise KorvaneError(ErrorCode.INVALID_PARAM, function, f"speed = {value:g} is out of 0.01..100")
        self.sdk._call(function, self.id, value)


# ---------------------------------------------------------------------------
# Calls without an instance
# ---------------------------------------------------------------------------


def sdk_version() -> str:
    """The version of the loaded library, "1.6.2" (kvn_getSDKVersion())."""
    return (library().kvn_getSDKVersion() or b"").decode("ascii", "replace")


def serial_number_to_string(serial_number: int) -> str:
    """Format a serial number as the SDK does (kvn_serialNumberToString()).

    Compare serial numbers as numbers, not as these texts.
    """
    number = _integer(serial_number, "serial number", "kvn_serialNumberToString", _UINT32)
    return (library().kvn_serialNumberToString(number) or b"").decode("ascii", "replace")


def _names(function: str, *args: Any) -> list[str]:
    array = ctypes.POINTER(ctypes.c_char_p)()
    count = ctypes.c_int(0)
    result = getattr(library(), function)(*args, ctypes.byref(array), ctypes.byref(count))
    if result < 0:
        raise KorvaneError(result, function)
    return _library.string_list(array, count.value, function)


def list_ash_presets() -> list[str]:
    """The names of the audio-to-haptics presets 0 to 3 (kvn_exp_listAshPresets())."""
    return _names("kvn_exp_listAshPresets")


def output_device_names() -> list[str]:
    """The names of the audio outputs (kvn_exp_getOutputDevicesNames()).

    Starts and stops PortAudio; problems are also reported on standard
    error. KorvaneError OUTPUT_NOT_SUPPORTED when there is none,
    PORT_AUDIO_ERROR when PortAudio fails.
    """
    return _names("kvn_exp_getOutputDevicesNames")


def loopback_device_names() -> list[str]:
    """The capture devices audio-to-haptics can listen to (kvn_exp_getLoopbackDevicesNames())."""
    return _names("kvn_exp_getLoopbackDevicesNames")


def output_device_apis(output_name: str) -> list[str]:
    """The host audio APIs through which an output is reached (kvn_exp_getOutputDeviceAPIs()).

    KorvaneError OUTPUT_NOT_SUPPORTED when no output has that name.
    """
    return _names("kvn_exp_getOutputDeviceAPIs", _text(output_name, "output_name"))


def output_device_info(output_name: str, api_name: str) -> OutputDeviceInfo:
    """Describe an audio output reached through a host API (kvn_exp_getOutputDeviceInfo()).

    KorvaneError INVALID_PARAM when there is no such output.
    """
    function = "kvn_exp_getOutputDeviceInfo"
    channels = ctypes.c_int(-1)
    low = ctypes.c_float(-1.0)
    high = ctypes.c_float(-1.0)
    result = library().kvn_exp_getOutputDeviceInfo(
        _text(output_name, "output_name"),
        _text(api_name, "api_name"),
        ctypes.byref(channels),
        ctypes.byref(low),
        ctypes.byref(high),
    )
    if result < 0:
        raise KorvaneError(result, function)
    return OutputDeviceInfo(channels.value, low.value, high.value)


def supported_sample_rates(output_name: str, api_name: str) -> list[int]:
    """The standard sample rates an output supports, Hz (kvn_exp_getSupportedStandardSampleRates()).

    KorvaneError INVALID_PARAM when there is no such output,
    OUTPUT_NOT_SUPPORTED when it takes none of them.
    """
    function = "kvn_exp_getSupportedStandardSampleRates"
    rates = ctypes.POINTER(ctypes.c_uint32)()
    count = ctypes.c_int(0)
    result = library().kvn_exp_getSupportedStandardSampleRates(
        _text(output_name, "output_name"), _text(api_name, "api_name"), ctypes.byref(rates), ctypes.byref(count)
    )
    if result < 0:
        raise KorvaneError(result, function)
    if not 0 <= count.value <= 1000 or (count.value and not rates):
        raise _library.LibraryError(f"{function} gave an implausible list ({count.value} rates)")
    return [int(rates[i]) for i in range(count.value)]
