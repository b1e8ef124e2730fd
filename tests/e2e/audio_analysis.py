#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Checks a captured sound track of the game against the cues it can hold.

Usage: audio_analysis.py RAW RATE PATTERN [FIRST]
RAW is signed 16-bit little-endian mono at RATE Hz, as SDL's disk audio
driver writes it; PATTERN is a regular expression that the names of the cues
heard, joined by blanks, must match in full (e.g. "bet bet die( win)*").
With FIRST, only the notes that start at or after sample FIRST are checked.

Each note of the tone generator is a band-limited square wave that starts
high: every edge passes half its step at its instant between two samples and
rings out within EDGE_REACH samples; the silence between notes is exactly
zero, so a note is a stretch of samples apart from the next by NOTE_GAP zeros
or more. Where the wave passes a level between samples is found on the
samples' windowed-sinc interpolation. Every note must belong to a cue: the
pitch of its first note names the cue, and the cue's notes must follow. For
every note the script checks, within EDGE_TOLERANCE samples: its length (from
its rise through half the amplitude to its fall) against the note's sounding
steps, where each of its sign changes falls against the half period of its
timer divisor, and where it starts against the first note of its cue.
Samples are counted, never seconds: the disk driver paces itself only
roughly.
"""

import math
import re
import struct
import sys

TIMER_HZ = 1193180
STEP_COUNTS = 2048
LOUDEST = 32767 // 4
AMPLITUDE = 3000
EDGE_REACH = 10
NOTE_GAP = 2 * EDGE_REACH + 2
EDGE_TOLERANCE = 0.1
TAPS = 32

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


def wave_at(samples, x):
    """The wave between the samples at position x: windowed-sinc interpolation."""
    centre = math.floor(x)
    total = 0.0
    for k in range(max(0, centre - TAPS + 1), min(len(samples), centre + TAPS + 1)):
        t = x - k
        w = math.pi * t / TAPS
        window = 0.35875 + 0.48829 * math.cos(w) + 0.14128 * math.cos(2 * w) + 0.01168 * math.cos(3 * w)
        total += samples[k] * window * (1.0 if t == 0 else math.sin(math.pi * t) / (math.pi * t))
    return total


def crossing_before(samples, i, level):
    """Where the wave passes level between samples i - 1 and i."""
    low, high = i - 1.0, float(i)
    rising = samples[i - 1] < samples[i]
    for _ in range(24):
        middle = (low + high) / 2
        if (wave_at(samples, middle) < level) == rising:
            low = middle
        else:
            high = middle
    return (low + high) / 2


def sounding_runs(samples):
    """The notes: (start, length, sign-change offsets, starts high), in samples."""
    runs = []
    half = AMPLITUDE / 2
    i = 0
    while i < len(samples):
        if samples[i] == 0:
            i += 1
            continue
        end, zeros = i, 0
        while end < len(samples) and zeros < NOTE_GAP:
            zeros = zeros + 1 if samples[end] == 0 else 0
            end += 1
        first = i
        while first < end and abs(samples[first]) < half:
            first += 1
        last = end
        while last > first and abs(samples[last - 1]) < half:
            last -= 1
        if first < last and first > 0 and last < len(samples):
            start = crossing_before(samples, first, half if samples[first] > 0 else -half)
            stop = crossing_before(samples, last, half if samples[last - 1] > 0 else -half)
            flips = []
            sign = first
            for k in range(first + 1, last):
                if samples[k] == 0:
                    continue
                if (samples[k] > 0) != (samples[sign] > 0):
                    at = crossing_before(samples, k, 0) if k == sign + 1 else (sign + k) / 2
                    flips.append(at - start)
                sign = k
            runs.append((start, stop - start, flips, samples[first] > 0))
        i = end
    return runs


def check_note(run, note, rate, problems, label):
    start, length, flips, high = run
    divisor, sounding, _ = note
    samples_per_step = STEP_COUNTS * rate / TIMER_HZ
    expected_length = sounding * samples_per_step
    half_period = divisor * rate / (2 * TIMER_HZ)
    if not high:
        problems.append("%s: starts low" % label)
    if abs(length - expected_length) > EDGE_TOLERANCE:
        problems.append("%s: %.2f samples long, expected %.2f" % (label, length, expected_length))
    # A sign change closer to the end than a sample merges with the end's edge.
    wanted_flips = math.ceil((length - 1) / half_period) - 1
    if not wanted_flips <= len(flips) <= wanted_flips + 1:
        problems.append("%s: %d sign changes, expected %d" % (label, len(flips), wanted_flips))
    for m, offset in enumerate(flips[:wanted_flips], start=1):
        if abs(offset - m * half_period) > EDGE_TOLERANCE:
            problems.append("%s: sign change %d at %.2f, expected %.2f" % (label, m, offset, m * half_period))
            break
    if len(flips) >= 2:
        measured = rate * (len(flips) - 1) / (2 * (flips[-1] - flips[0]))
    else:
        measured = float("nan")
    print("  %s: divisor %d, %.1f Hz (measured %.1f), %.2f samples at %.2f (expected %.2f)"
          % (label, divisor, TIMER_HZ / divisor, measured, length, start, expected_length))


def name_cue(run, rate):
    """The cue (name, notes) whose first note has the pitch of this run, or None."""
    _, length, flips, _ = run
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
            problems.append("the note at sample %.1f belongs to no cue" % runs[next_run][0])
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
            if abs(run[0] - first - expected_start) > EDGE_TOLERANCE:
                problems.append("%s: starts %.2f samples after the first note, expected %.2f"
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
