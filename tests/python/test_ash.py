"""korvane.ash over NumPy arrays, against the ash_ interface called from C."""

from __future__ import annotations

import subprocess

import numpy as np
import pytest

from korvane import AshCompute, AshError, AshErrorCode, AshPreset
from korvane.ash import Ash, version

# Processes a raw interleaved file as the C interface's own example does, in
# one call: "process" writes the haptic signal, "tokens" writes the tokens,
# then the signal generated from them.
REFERENCE = r"""
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <KorvaneASH.h>

static const size_t kSize[] = {2, 4, 4, 8};

int main(int argc, char **argv)
{
    if (argc != 9)
        return 2;
    const char *mode = argv[1];
    int rate = atoi(argv[2]);
    unsigned channels = (unsigned)atoi(argv[3]);
    int type = atoi(argv[4]), compute = atoi(argv[5]), preset = atoi(argv[6]);
    FILE *in = fopen(argv[7], "rb"), *out = fopen(argv[8], "wb");
    if (!in || !out)
        return 3;
    fseek(in, 0, SEEK_END);
    size_t bytes = (size_t)ftell(in);
    rewind(in);
    size_t frames = bytes / kSize[type] / channels;
    void *audio = malloc(bytes + 1), *result = malloc(bytes + 1);
    if (fread(audio, 1, bytes, in) != bytes)
        return 4;
    BaseASH *ash = ash_create((ash_sample_rate_t)rate, channels, (ash_buffer_t)type, (ash_compute_t)compute);
    if (!ash || ash_set_preset(ash, (ash_preset_t)preset) != 0)
        return 5;
    int rc;
    if (strcmp(mode, "process") == 0) {
        switch (type) {
        case 0: rc = ash_process_int16(ash, audio, result, frames); break;
        case 1: rc = ash_process_int32(ash, audio, result, frames); break;
        case 2: rc = ash_process_float(ash, audio, result, frames); break;
        default: rc = ash_process_double(ash, audio, result, frames); break;
        }
    } else {
        size_t size = ash_get_haptic_token_size(ash, frames);
        uint8_t *token = malloc(size + 1);
        switch (type) {
        case 0: rc = ash_compute_haptic_token_int16(ash, audio, token, frames); break;
        case 1: rc = ash_compute_haptic_token_int32(ash, audio, token, frames); break;
        case 2: rc = ash_compute_haptic_token_float(ash, audio, token, frames); break;
        default: rc = ash_compute_haptic_token_double(ash, audio, token, frames); break;
        }
        if (rc == 0) {
            switch (type) {
            case 0: rc = ash_generate_int16(ash, token, size, result, frames); break;
            case 1: rc = ash_generate_int32(ash, token, size, result, frames); break;
            case 2: rc = ash_generate_float(ash, token, size, result, frames); break;
            default: rc = ash_generate_double(ash, token, size, result, frames); break;
            }
        }
        fwrite(token, 1, size, out);
        free(token);
    }
    if (rc != 0)
        return 6;
    fwrite(result, 1, bytes, out);
    ash_free(ash);
    fclose(out);
    fclose(in);
    return 0;
}
"""

BUFFER_TYPES = {np.int16: 0, np.int32: 1, np.float32: 2, np.float64: 3}


def clip(rate: int, channels: int, dtype, seconds: float = 0.75) -> np.ndarray:
    """Kicks, a noise burst and a tone, different on each channel."""
    rng = np.random.default_rng(rate + channels)
    t = np.arange(int(rate * seconds)) / rate
    columns = []
    for c in range(channels):
        kick = np.sin(2 * np.pi * (60 + 40 * c) * t) * np.exp(-((t * 4 + c * 0.3) % 1.0) * 12)
        burst = rng.standard_normal(t.size) * (np.abs(t - 0.4 - 0.05 * c) < 0.03)
        columns.append(0.5 * kick + 0.3 * burst + 0.1 * np.sin(2 * np.pi * 440 * t))
    audio = np.stack(columns, axis=1)
    if np.issubdtype(dtype, np.integer):
        return np.round(audio * 0.9 * np.iinfo(dtype).max).astype(dtype)
    return audio.astype(dtype)


@pytest.fixture(scope="module")
def reference(compile_c, tmp_path_factory):
    program = compile_c(REFERENCE, "ash_reference")
    folder = tmp_path_factory.mktemp("ash")

    def run(mode: str, audio: np.ndarray, rate: int, compute: AshCompute, preset: AshPreset) -> bytes:
        channels = 1 if audio.ndim == 1 else audio.shape[1]
        source, target = folder / "in.raw", folder / "out.raw"
        source.write_bytes(np.ascontiguousarray(audio).tobytes())
        args = [mode, rate, channels, BUFFER_TYPES[audio.dtype.type], int(compute), int(preset), source, target]
        subprocess.run([program, *map(str, args)], check=True, timeout=30)
        return target.read_bytes()

    return run


CASES = [
    (48000, 2, np.float32, AshCompute.DOUBLE, AshPreset.SHARP),
    (44100, 1, np.int16, AshCompute.FLOAT, AshPreset.DEFAULT),
    (16000, 3, np.float64, AshCompute.DOUBLE, AshPreset.SMOOTH),
    (8000, 1, np.int32, AshCompute.FLOAT, AshPreset.CRUNCHY),
]


@pytest.mark.parametrize("rate, channels, dtype, compute, preset", CASES)
def test_process_equals_the_c_interface(reference, rate, channels, dtype, compute, preset):
    audio = clip(rate, channels, dtype)
    if channels == 1:
        audio = audio[:, 0]  # one channel may be given as a 1-D array
    with Ash(rate, channels, dtype, compute, preset) as ash:
        haptics = ash.process(audio)
    assert haptics.shape == audio.shape and haptics.dtype == audio.dtype
    assert np.count_nonzero(haptics) > audio.shape[0] // 10
    assert haptics.tobytes() == reference("process", audio, rate, compute, preset)


@pytest.mark.parametrize("rate, channels, dtype, compute, preset", CASES[:2])
def test_tokens_and_generation_equal_the_c_interface(reference, rate, channels, dtype, compute, preset):
    audio = clip(rate, channels, dtype)
    with Ash(rate, channels, dtype, compute, preset) as ash:
        tokens = ash.compute_tokens(audio)
        assert tokens.size == ash.token_size(audio.shape[0])
        haptics = ash.generate(tokens, audio.shape[0])
    expected = reference("tokens", audio, rate, compute, preset)
    assert tokens.tobytes() + haptics.reshape(audio.shape).tobytes() == expected


def test_any_layout_and_byte_order_give_the_same_signal():
    audio = clip(48000, 2, np.float32)
    with Ash(48000, 2) as ash:
        expected = ash.process(audio)
        layouts = [
            np.asfortranarray(audio),
            np.ascontiguousarray(np.repeat(audio, 2, axis=0)[::2]),
            np.repeat(audio, 2, axis=0)[::2],  # strided, not contiguous
            audio.astype(">f4"),
        ]
        for layout in layouts:
            ash.reset()
            assert np.array_equal(ash.process(layout), expected)
        ash.reset()
        in_place = audio.copy()
        assert ash.process(in_place, out=in_place) is in_place
        assert np.array_equal(in_place, expected)


@pytest.mark.parametrize(
    "audio, out, error",
    [
        (np.zeros((960, 2), np.float64), None, TypeError),
        (np.zeros((960, 2), np.int16), None, TypeError),
        ([[0.0, 0.0]] * 960, None, TypeError),
        (np.zeros((960, 3), np.float32), None, ValueError),
        (np.zeros(1920, np.float32), None, ValueError),
        (np.zeros((2, 960, 2), np.float32), None, ValueError),
        (np.zeros((960, 2), np.float32), np.zeros((961, 2), np.float32), ValueError),
        (np.zeros((960, 2), np.float32), np.zeros((960, 2), np.float64), ValueError),
        (np.zeros((960, 2), np.float32), np.zeros((2, 960), np.float32).T, ValueError),
    ],
)
def test_process_checks_shape_and_dtype(audio, out, error):
    with Ash(48000, 2) as ash:
        with pytest.raises(error):
            ash.process(audio, out=out)


@pytest.mark.parametrize(
    "arguments",
    [(44000, 1), (48000, 0), (48000, 65537), (48000, 1, np.float32, 2), (48000, 1, np.float32, AshCompute.FLOAT, 4)],
)
def test_create_refuses_bad_parameters_with_the_librarys_code(arguments):
    with pytest.raises(AshError) as refused:
        Ash(*arguments)
    assert refused.value.code == AshErrorCode.INVALID_PARAMETER
    assert refused.value.text == "Invalid parameter"


def test_handle_properties_and_closing():
    assert version() == "1.0.0"
    ash = Ash(44100, 2, np.int16, AshCompute.FLOAT)
    assert (ash.sample_rate, ash.channels, ash.dtype, ash.compute, ash.chunk_size) == (
        44100, 2, np.dtype(np.int16), AshCompute.FLOAT, 882)
    assert (ash.token_size(882), ash.token_size(883)) == (32, 64)
    ash.preset = AshPreset.CRUNCHY
    assert ash.preset == AshPreset.CRUNCHY
    assert ash.process(np.zeros((0, 2), np.int16)).shape == (0, 2)
    ash.close()
    ash.close()
    with pytest.raises(ValueError):
        ash.process(np.zeros((882, 2), np.int16))
    with pytest.raises(TypeError):
        Ash(48000, 1, dtype=np.uint8)
