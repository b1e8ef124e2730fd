#!/usr/bin/env python3
"""Checks a captured sound track of the game against the cues it can hold.

Usage: audio_analysis.py RAW RATE PATTERN [FIRST]
RAW is signed 16-bit little-endian mono at RATE Hz, as SDL's disk audio
driver writes it; PATTERN is a regular expression that the names of the cues
heard, joined by blanks, must match in full (e.g. "bet bet die( win)*").
With FIRST, only the notes that start at or after sample FIRST are checked.

Each note of the tone generator is a run of non-zero samples, a square wave
that starts high; the silence between notes is exactly zero. Every run must
belong to a cue: the pitch of its first note names the cue, and the cue's
notes must follow. For every note the script checks, within one sample: its
length against the note's sounding steps, where each of its sign changes
falls against the half period of its timer divisor, and where it starts
against the first note of its cue. Samples are counted, never seconds: the
disk driver paces itself only roughly.
"""

import re
import struct
import sys

TIMER_HZ = 1193180
STEP_COUNTS = 2048
LOUDEST = 32767 // 4

# The notes (divisor, sounding steps, silent steps) the cue texts play from
# the music state that the game has at start-up. The bet cue sounds two
# octaves lower after a win cue, which leaves the octave at 2.
CUES = [
    ("die", [(18078, 21, 2)]),
    ("bet", [(3389, 21, 2)]),
    ("bet", [(13559, 21, 2)]),
    ("win", [(3615, 21, 2)] * 10),
]


def read_samples(path):
    with open(path, "rb") as f:
        data = f.read()
    return struct.unpack("<%dh" % (len(data) // 2), data[: len(data) // 2 * 2])


def sounding_runs(samples):
    """Runs of non-zero samples: (start, length, sign-change offsets)."""
    runs = []
    start = None
    flips = []
    for i, value in enumerate(samples):
        if value != 0:
            if start is None:
                start, flips = i, []
            elif value != samples[i - 1]:
                flips.append(i - start)
        elif start is not None:
            runs.append((start, i - start, flips))
            start = None
    if start is not None:
        runs.append((start, len(samples) - start, flips))
    return runs


def check_note(run, note, rate, problems, label):
    start, length, flips = run
    divisor, sounding, _ = note
    samples_per_step = STEP_COUNTS * rate / TIMER_HZ
    expected_length = sounding * samples_per_step
    half_period = divisor * rate / (2 * TIMER_HZ)
    if abs(length - expected_length) > 1:
        problems.append("%s: %d samples long, expected %.2f" % (label, length, expected_length))
    wanted_flips = int((length - 1) / half_period)
    if len(flips) != wanted_flips:
        problems.append("%s: %d sign changes, expected %d" % (label, len(flips), wanted_flips))
    for m, offset in enumerate(flips, start=1):
        if abs(offset - m * half_period) > 1:
            problems.append("%s: sign change %d at %d, expected %.2f" % (label, m, offset, m * half_period))
            break
    if len(flips) >= 2:
        measured = rate * (len(flips) - 1) / (2 * (flips[-1] - flips[0]))
    else:
        measured = float("nan")
    print("  %s: divisor %d, %.1f Hz (measured %.1f), %d samples at %d (expected %.2f)"
          % (label, divisor, TIMER_HZ / divisor, measured, length, start, expected_length))


def name_cue(run, rate):
    """The cue (name, notes) whose first note has the pitch of this run, or None."""
    _, length, flips = run
    if not flips:
        return None
    half_period = flips[-1] / len(flips)
    divisor = 2 * TIMER_HZ * half_period / rate
    for name, notes in CUES:
        if abs(divisor - notes[0][0]) < notes[0][0] * 0.01:
            return name, notes
    return None


def main(argv):
    if len(argv) not in (4, 5):
        print(__doc__, file=sys.stderr)
        return 2
    samples = read_samples(argv[1])
    rate = int(argv[2])
    pattern = argv[3]
    first = int(argv[4]) if len(argv) == 5 else 0
    runs = [run for run in sounding_runs(samples) if run[0] >= first]
    problems = []
    loudest = max((abs(v) for v in samples), default=0)
    if loudest > LOUDEST:
        problems.append("peak %d is louder than %d" % (loudest, LOUDEST))
    print("%d samples at %d Hz, %d notes, peak %d" % (len(samples), rate, len(runs), loudest))

    samples_per_step = STEP_COUNTS * rate / TIMER_HZ
    heard = []
    next_run = 0
    while next_run < len(runs) and not problems:
        cue = name_cue(runs[next_run], rate)
        if cue is None:
            problems.append("the note at sample %d belongs to no cue" % runs[next_run][0])
            break
        name, notes = cue
        number = len(heard) + 1
        heard.append(name)
        if next_run + len(notes) > len(runs):
            problems.append("cue %d (%s): only %d of its %d notes were heard"
                            % (number, name, len(runs) - next_run, len(notes)))
            break
        print("cue %d (%s):" % (number, name))
        first = runs[next_run][0]
        offset_steps = 0
        for i, note in enumerate(notes):
            run = runs[next_run + i]
            label = "cue %d (%s) note %d" % (number, name, i + 1)
            check_note(run, note, rate, problems, label)
            expected_start = offset_steps * samples_per_step
            if abs(run[0] - first - expected_start) > 1:
                problems.append("%s: starts %d samples after the first note, expected %.2f"
                                % (label, run[0] - first, expected_start))
            offset_steps += note[1] + note[2]
        next_run += len(notes)

    print("cues heard: " + " ".join(heard))
    if not problems and not re.fullmatch(pattern, " ".join(heard)):
        problems.append("the cues heard do not match %r" % pattern)
    for problem in problems:
        print("FAIL: " + problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
