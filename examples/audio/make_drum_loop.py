#!/usr/bin/env python3
"""Writes drum-loop.wav: two bars of a drum loop over a bass line, made for
`korvane ash` so that each of its four bands has something to show.

    python3 make_drum_loop.py [OUT.wav]

The kick is a low sine whose pitch falls quickly, the snare a noise burst
with a 200 Hz tone and a ring of tones between 6 and 7 kHz, the hi-hats
tones and noise above 10 kHz, and the bass line a low-mid tone with a few
harmonics that changes note every beat. The drums never hit at the same
time, which leaves each its full level. Standard library only; the random
generator has a fixed seed, so the file is the same on every run: 48 kHz,
mono, 16 bit, 4.8 s.
"""
import math
import random
import struct
import sys
import wave

RATE = 48000
BPM = 100
STEP = 60.0 / BPM / 4  # a sixteenth note: 0.15 s
BARS = 2
LENGTH = int(round(BARS * 16 * STEP * RATE))

# Sixteenths of one bar on which each drum plays.
KICKS = (0, 3, 8, 11)
SNARES = (4, 12)
HATS = (2, 6, 10, 14, 15)
OPEN_HAT = 15
# The bass line: one note (Hz) per beat, eight beats.
BASS = (110.0, 110.0, 130.81, 98.0, 110.0, 146.83, 130.81, 82.41)

rng = random.Random(20240611)
mix = [0.0] * LENGTH


def add(start, samples, gain):
    for i, value in enumerate(samples):
        if start + i < LENGTH:
            mix[start + i] += gain * value


def envelope(t, hold, decay):
    """Full level for hold seconds, then an exponential decay."""
    return 1.0 if t < hold else math.exp(-(t - hold) / decay)


def tones(frequencies, t, phases):
    return sum(math.sin(2.0 * math.pi * f * t + p) for f, p in zip(frequencies, phases))


def kick():
    # Pitch falls from 150 Hz to 45 Hz within about 60 ms; the phase is the
    # integral of the frequency.
    out, phase = [], 0.0
    for i in range(int(0.35 * RATE)):
        t = i / RATE
        frequency = 45.0 + 105.0 * math.exp(-t / 0.03)
        phase += 2.0 * math.pi * frequency / RATE
        out.append(math.sin(phase) * math.exp(-t / 0.09))
    return out


def snare():
    # Two tones in the band from 5.5 to 7.5 kHz carry more of it at a given
    # peak than noise would.
    phases = [rng.uniform(0.0, 2.0 * math.pi) for _ in range(2)]
    out = []
    for i in range(int(0.25 * RATE)):
        t = i / RATE
        body = math.sin(2.0 * math.pi * 200.0 * t) * math.exp(-t / 0.05)
        crack = rng.uniform(-1.0, 1.0) * math.exp(-t / 0.03)
        ring = tones((6200.0, 6900.0), t, phases) * envelope(t, 0.03, 0.04)
        out.append(0.3 * body + 0.1 * crack + 0.3 * ring)
    return out


def hat(length):
    # Two inharmonic tones above 10 kHz as a metallic ring, and noise
    # differenced three times (gain 2 sin(pi f / RATE) each time: 0.13 at
    # 1 kHz, 1.4 at 12 kHz), so that little of it lies below 10 kHz.
    count = int(length * RATE)
    noise = [rng.uniform(-1.0, 1.0) for _ in range(count + 3)]
    for _ in range(3):
        noise = [noise[i + 1] - noise[i] for i in range(len(noise) - 1)]
    phases = [rng.uniform(0.0, 2.0 * math.pi) for _ in range(2)]
    out = []
    for i in range(count):
        t = i / RATE
        ring = tones((11000.0, 13500.0), t, phases)
        out.append((0.3 * ring + 0.03 * noise[i]) * envelope(t, length / 3.0, length / 6.0))
    return out


def bass():
    out = []
    beat = int(round(4 * STEP * RATE))
    phase = 0.0
    for i in range(LENGTH):
        note = BASS[min(i // beat, len(BASS) - 1)]
        phase += 2.0 * math.pi * note / RATE
        into = (i % beat) / RATE
        # A short attack and release at each note keeps the changes free of clicks.
        level = min(1.0, into / 0.01, (beat / RATE - into) / 0.01)
        value = math.sin(phase) + 0.5 * math.sin(2 * phase) + 0.25 * math.sin(3 * phase)
        out.append(level * value / 1.75)
    return out


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "drum-loop.wav"
    add(0, bass(), 0.2)
    kick_sound, snare_sound = kick(), snare()
    closed_hat, open_hat = hat(0.08), hat(0.25)
    for bar in range(BARS):
        for step in range(16):
            start = int(round((bar * 16 + step) * STEP * RATE))
            if step in KICKS:
                add(start, kick_sound, 0.7)
            if step in SNARES:
                add(start, snare_sound, 1.0)
            if step in HATS:
                add(start, open_hat if step == OPEN_HAT else closed_hat, 1.0)
    # The levels above are meant as they are; only a peak beyond full scale
    # would bring the whole mix down.
    peak = max(abs(v) for v in mix)
    scale = min(1.0, 0.95 / peak) * 32767
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", int(round(v * scale))) for v in mix))


if __name__ == "__main__":
    main()
