#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Prints the sounds in a recording of a sound server's output, one a line.

Usage: sound_runs.py RAW
RAW is signed 16-bit little-endian mono at 48 kHz, as parec records a null
sink's monitor. A sound is a stretch of samples with no millisecond of
exact silence in it (a null sink's silence is 0; the game's square wave is
never 0 for that long within a note): its start and its length, in
milliseconds from the recording's start. A note cut by the server comes out
as several.
"""

import struct
import sys

RATE = 48000
GAP = RATE // 1000


def main():
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    samples = struct.unpack("<%dh" % (len(data) // 2), data[: len(data) // 2 * 2])
    start = None
    last = None
    for i, sample in enumerate(samples):
        if sample == 0:
            continue
        if start is not None and i - last > GAP:
            print("%.1f %.1f" % (start * 1000 / RATE, (last + 1 - start) * 1000 / RATE))
            start = None
        if start is None:
            start = i
        last = i
    if start is not None:
        print("%.1f %.1f" % (start * 1000 / RATE, (last + 1 - start) * 1000 / RATE))


if __name__ == "__main__":
    main()
