#!/usr/bin/env python3
"""Writes app/sounds/Cuckoo.wav, the hourly chime: a cuckoo's call of two
falling tones, 22050 Hz mono 16-bit. The output is the same on every run."""

import math
import os
import struct
import sys
import wave

RATE = 22050
PEAK = 0.7  # of full scale, leaves headroom for the overtones

# (start s, length s, frequency Hz); the second note lower, as the bird sings it.
NOTES = [
    (0.02, 0.24, 660.0),
    (0.33, 0.35, 520.0),
]
TOTAL = 0.70


def note_sample(t, length, freq):
    """A soft, slightly hollow tone: quick rise, gentle fall, no clicks."""
    attack = 0.025
    release = 0.06
    if t < attack:
        env = 0.5 - 0.5 * math.cos(math.pi * t / attack)
    else:
        env = math.exp(-2.2 * (t - attack) / length)
    if t > length - release:
        env *= 0.5 + 0.5 * math.cos(math.pi * (t - (length - release)) / release)
    # A touch of pitch drop at the start of each note, as a whistle bends.
    bend = 1.0 + 0.03 * math.exp(-t / 0.02)
    phase = 2.0 * math.pi * freq * bend * t
    tone = math.sin(phase) + 0.18 * math.sin(2 * phase) + 0.06 * math.sin(3 * phase)
    return env * tone / 1.24


def render():
    frames = int(round(TOTAL * RATE))
    data = [0.0] * frames
    for start, length, freq in NOTES:
        first = int(round(start * RATE))
        for i in range(int(round(length * RATE))):
            if first + i < frames:
                data[first + i] += note_sample(i / RATE, length, freq)
    top = max(abs(v) for v in data)
    return [int(round(v / top * PEAK * 32767)) for v in data]


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "app", "sounds", "Cuckoo.wav")
    os.makedirs(os.path.dirname(out), exist_ok=True)
    samples = render()
    with wave.open(out, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(struct.pack("<%dh" % len(samples), *samples))


if __name__ == "__main__":
    main()
