#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Prints the sounds in a recording of a sound server's output, one a line.

Usage: sound_runs.py [--notes] RAW
RAW is signed 16-bit little-endian mono at 48 kHz, as parec records a null
sink's monitor. A sound is a stretch of samples with no millisecond of
exact silence in it (a null sink's silence is 0; the game's square wave is
never 0 for that long within a note): its start and its length, in
milliseconds from the recording's start. A note cut by the server comes out
as several. With --notes, the sounds are taken together as notes keyed at
least NOTE_SPAN ms apart: a line for each, its start and the number of
pieces it came out in (1 when whole).
"""

import struct
import sys

RATE = 48000
GAP = RATE // 1000
# Longer than a note and its pieces, shorter than the time between keys.
NOTE_SPAN = 150


def sounds(samples):
    """The (start, length) of each sound, in milliseconds."""
    start = None
    last = None
    for i, sample in enumerate(samples):
        if sample == 0:
            continue
        if start is not None and i - last > GAP:
            yield start * 1000 / RATE, (last + 1 - start) * 1000 / RATE
            start = None
        if start is None:
            start = i
        last = i
    if start is not None:
        yield start * 1000 / RATE, (last + 1 - start) * 1000 / RATE


def main():
    args = sys.argv[1:]
    notes = args[0] == "--notes"
    with open(args[-1], "rb") as f:
        data = f.read()
    samples = struct.unpack("<%dh" % (len(data) // 2), data[: len(data) // 2 * 2])
    if not notes:
        for start, length in sounds(samples):
            print("%.1f %.1f" % (start, length))
        return
    note_start = None
    pieces = 0
    for start, _ in sounds(samples):
        if note_start is not None and start - note_start > NOTE_SPAN:
            print("%.1f %d" % (note_start, pieces))
            note_start = None
        if note_start is None:
            note_start, pieces = start, 0
        pieces += 1
    if note_start is not None:
        print("%.1f %d" % (note_start, pieces))


if __name__ == "__main__":
    main()
