#!/usr/bin/python3
"""Writes the prompt sound played when a signing run starts (res/audio/sign.wav).

A short two-note chime (E6 then B5, each with a few soft overtones and a bell-like decay),
16-bit mono PCM at 22050 Hz. Plain Python, no libraries beyond the standard ones.
Run from anywhere: python3 tools/make_sound.py
The output is deterministic, so re-running changes nothing.
"""
import math
import os
import struct
import wave

RATE = 22050
LENGTH_S = 0.9
PEAK = 0.55  # of full scale, leaves headroom on small speakers

# (start in seconds, fundamental in Hz, loudness)
NOTES = [
    (0.00, 1318.51, 1.0),  # E6
    (0.16, 987.77, 0.9),   # B5
]
# Overtones of a small bell: (frequency ratio, relative loudness, decay rate per second)
PARTIALS = [(1.0, 1.0, 5.0), (2.0, 0.35, 8.0), (3.01, 0.12, 12.0), (4.2, 0.05, 16.0)]
ATTACK_S = 0.004  # a click-free onset


def sample(t):
    value = 0.0
    for start, freq, loud in NOTES:
        dt = t - start
        if dt < 0:
            continue
        onset = min(1.0, dt / ATTACK_S)
        for ratio, part, decay in PARTIALS:
            value += loud * part * onset * math.exp(-decay * dt) * math.sin(2 * math.pi * freq * ratio * dt)
    return value


def main():
    count = int(RATE * LENGTH_S)
    raw = [sample(i / RATE) for i in range(count)]
    # A short fade at the very end so the last sample is silence.
    fade = int(RATE * 0.05)
    for i in range(fade):
        raw[count - fade + i] *= 1.0 - (i + 1) / fade
    scale = PEAK / max(abs(v) for v in raw)
    frames = b"".join(struct.pack("<h", int(round(v * scale * 32767))) for v in raw)

    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "res", "audio", "sign.wav")
    os.makedirs(os.path.dirname(out), exist_ok=True)
    with wave.open(out, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames)


if __name__ == "__main__":
    main()
