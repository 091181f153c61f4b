#!/usr/bin/env python3
"""audio_to_haptics.py: turn a 16-bit WAV file into its haptic signal with korvane.ash.

usage: audio_to_haptics.py IN.wav OUT.wav [--preset default|sharp|crunchy|smooth]

Each channel of IN.wav becomes its haptic signal in OUT.wav, at the same
rate and sample format; the file must be at one of the rates the library
takes (korvane.ash.SAMPLE_RATES). Needs NumPy (Debian: python3-numpy).
For example, with the SDK's drum loop:

    python3 audio_to_haptics.py examples/audio/drum-loop.wav drum-haptics.wav --preset sharp

Exit status: 0 written, 1 the library failed, 2 bad command line or a file
that cannot be read or written.
"""

from __future__ import annotations

import argparse
import sys
import wave

import numpy as np

import korvane
from korvane.ash import SAMPLE_RATES, Ash


def main() -> int:
    parser = argparse.ArgumentParser(description="Turn a 16-bit WAV file into its haptic signal.")
    parser.add_argument("input", help="16-bit PCM WAV file")
    parser.add_argument("output", help="WAV file to write")
    parser.add_argument("--preset", choices=[p.name.lower() for p in korvane.AshPreset], default="default")
    args = parser.parse_args()

    try:
        with wave.open(args.input, "rb") as source:
            rate, channels, width = source.getframerate(), source.getnchannels(), source.getsampwidth()
            frames = source.readframes(source.getnframes())
    except (OSError, wave.Error) as error:
        print(f"cannot read {args.input}: {error}", file=sys.stderr)
        return 2
    if width != 2 or rate not in SAMPLE_RATES:
        print(f"{args.input}: 16-bit samples at one of {SAMPLE_RATES} Hz needed, not {8 * width}-bit at {rate} Hz",
              file=sys.stderr)
        return 2
    audio = np.frombuffer(frames, dtype="<i2").reshape(-1, channels)

    try:
        with Ash(rate, channels, dtype=np.int16, preset=korvane.AshPreset[args.preset.upper()]) as ash:
            haptics = ash.process(audio)
    except korvane.AshError as error:
        print(f"failed: {error}", file=sys.stderr)
        return 1

    try:
        with wave.open(args.output, "wb") as target:
            target.setnchannels(channels)
            target.setsampwidth(2)
            target.setframerate(rate)
            target.writeframes(haptics.astype("<i2").tobytes())
    except OSError as error:
        print(f"cannot write {args.output}: {error.strerror}", file=sys.stderr)
        return 2
    peaks = ", ".join(f"{np.abs(haptics[:, c].astype(np.int32)).max() / 32767:.2f}" for c in range(channels))
    print(f"{args.output}: {len(haptics) / rate:.1f} s of haptic signal at {rate} Hz, peak per channel {peaks}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
