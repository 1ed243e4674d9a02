#!/usr/bin/env python3
"""Writes dist/ALARM.WAV, the sound of the alarm player.

A two-tone chime ("ding-dong", E6 then C6) of about 1.35 seconds: each tone
is a soft bell, a fundamental with a few partials that fade faster than it,
a short raised-cosine attack so that nothing clicks, and an exponential
decay. The second tone starts while the first still rings. The end fades to
silence. 44.1 kHz, 16-bit PCM, mono; the output is the same on every run.

    python3 scripts/make-alarm-wav.py [output]
"""

import math
import struct
import sys
import wave
from pathlib import Path

RATE = 44100
LENGTH = 1.35          # seconds
PEAK = 0.79            # about -2 dBFS
ATTACK = 0.004         # seconds
FADE_OUT = 0.08        # seconds at the end

# (start in seconds, frequency in Hz, decay time constant in seconds)
TONES = [
    (0.00, 1318.51, 0.34),  # E6
    (0.42, 1046.50, 0.40),  # C6
]

# (frequency ratio, relative level, decay speed-up): a bell-like spectrum
PARTIALS = [
    (1.0, 1.00, 1.0),
    (2.0, 0.30, 2.2),
    (3.0, 0.10, 3.5),
    (2.76, 0.06, 3.0),
]


def tone_sample(t, freq, tau):
    if t < 0:
        return 0.0
    if t < ATTACK:
        env = 0.5 - 0.5 * math.cos(math.pi * t / ATTACK)
    else:
        env = 1.0
    value = 0.0
    for ratio, level, speed in PARTIALS:
        value += level * math.exp(-t * speed / tau) * math.sin(2 * math.pi * freq * ratio * t)
    return env * value


def render():
    n = int(round(LENGTH * RATE))
    raw = []
    for i in range(n):
        t = i / RATE
        v = sum(tone_sample(t - start, freq, tau) for start, freq, tau in TONES)
        left = LENGTH - t
        if left < FADE_OUT:
            v *= 0.5 - 0.5 * math.cos(math.pi * left / FADE_OUT)
        raw.append(v)
    peak = max(abs(v) for v in raw)
    scale = PEAK / peak
    return [int(round(v * scale * 32767)) for v in raw]


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "dist" / "ALARM.WAV"
    samples = render()
    with wave.open(str(out), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(struct.pack("<%dh" % len(samples), *samples))
    print(f"wrote {out} ({len(samples) / RATE:.2f} s)")


if __name__ == "__main__":
    main()
