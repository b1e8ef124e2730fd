#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""What the player heard: the keys typed and the window's changes against
the sounds that came out of the sound server.

Usage: sound_heard.py NAME CLOCK_MS PRESSES ONSETS DAMAGE
CLOCK_MS is how far the game's clock is ahead of the monotonic clock; PRESSES has a line "KIND MS" for each key typed (bet-silence, bet-play:
a P key; deal-silence, deal-row: the key of a deal), ONSETS the onsets of
tone_onsets.py, DAMAGE the changes of frame_watch damage; every time in ms
on the monotonic clock.
- A P key plays the bet cue. Its note starts on the game's timeline one
  tone step after the first tick of the 18.2 Hz clock after the key is read
  (the generator is shut down after 0.11 s of silence, and the bet keys come
  further apart). From there to the onset is the way out, the sound's way
  to the speaker. A key that came within READ_MS of a tick may have been
  read after it, and is left out of the way out.
- A deal drops three dice at x 190, 290 and 390 of the window; a die has
  landed at the last change in its column before the next die begins to
  fall (the last one: before the next key), and its tone follows.
Prints, for each kind, median and largest delay and the tones heard of
those due.
"""

import statistics
import sys

DIE_COLUMNS = (190, 290, 390)
DIE_SIDE = 31
BET_WAIT_MS = 500
# The die's tone may come out before its last frame is shown.
DIE_EARLY_MS = 20
DIE_WAIT_MS = 300
STEP_MS = 2048 * 1000 / 1193180
TICK_MS = 32 * STEP_MS


def read_rows(path):
    with open(path) as f:
        return [line.split() for line in f if line.strip()]


def column_of(x, width):
    if width > DIE_SIDE + 8:
        return None
    for k, left in enumerate(DIE_COLUMNS):
        if left - 4 <= x and x + width <= left + DIE_SIDE + 4:
            return k
    return None


def first_onset(onsets, start, limit):
    for t in onsets:
        if start <= t <= start + limit:
            return t
    return None


READ_MS = 2


def note_start(clock_ms, press):
    """Where the bet note of a key pressed at `press` starts, or None."""
    tick = ((press + clock_ms) // TICK_MS + 1) * TICK_MS - clock_ms
    return tick + STEP_MS if tick - press > READ_MS else None


def landings(changes, start, end):
    """The three landing times of the deal keyed at `start`, or fewer."""
    times = [[], [], []]
    for t, k in changes:
        if start < t < end:
            times[k].append(t)
    found = []
    for k in range(3):
        if not times[k]:
            break
        nxt = times[k + 1][0] if k < 2 and times[k + 1] else end
        before = [t for t in times[k] if t < nxt]
        if not before:
            break
        found.append(before[-1])
    return found


def summary(kind, delays, due):
    heard = len(delays)
    if not delays:
        return f"{kind}: heard 0 of {due}"
    return (f"{kind}: median {statistics.median(delays):.1f} ms, max {max(delays):.1f} ms; "
            f"heard {heard} of {due}")


def main():
    name, clock, presses_path, onsets_path, damage_path = sys.argv[1:6]
    clock_ms = float(clock)
    presses = [(row[0], float(row[1])) for row in read_rows(presses_path)]
    onsets = sorted(float(row[0]) for row in read_rows(onsets_path))
    changes = []
    for row in read_rows(damage_path):
        k = column_of(int(row[1]), int(row[3]))
        if k is not None:
            changes.append((float(row[0]), k))
    results = {}
    for i, (kind, t) in enumerate(presses):
        end = presses[i + 1][1] if i + 1 < len(presses) else float("inf")
        if kind.startswith("bet"):
            onset = first_onset(onsets, t, BET_WAIT_MS)
            delays, due = results.setdefault(f"{kind} P key to bet tone onset", ([], [0]))
            due[0] += 1
            if onset is not None:
                delays.append(onset - t)
                start = note_start(clock_ms, t)
                way, _ = results.setdefault(f"{kind} way out (bet note's start to onset)", ([], [0]))
                if start is not None:
                    way.append(onset - start)
        elif kind.startswith("deal"):
            lands = landings(changes, t, end)
            delays, due = results.setdefault(f"{kind} die landing to die tone onset", ([], [0]))
            due[0] += 3
            for land in lands:
                onset = first_onset(onsets, land - DIE_EARLY_MS, DIE_WAIT_MS + DIE_EARLY_MS)
                if onset is not None:
                    delays.append(onset - land)
    for kind, (delays, due) in results.items():
        if "way out" in kind:
            if delays:
                print(f"sound_heard {name}, {kind}: median {statistics.median(delays):.1f} ms, "
                      f"max {max(delays):.1f} ms, min {min(delays):.1f} ms")
            continue
        print(f"sound_heard {name}, {summary(kind, delays, due[0])}")
    due = sum(d[0] for k, (_, d) in results.items() if "way out" not in k)
    heard = sum(len(v) for k, (v, _) in results.items() if "way out" not in k)
    print(f"sound_heard {name}, tones heard in the server's output: {heard} of {due} due")


if __name__ == "__main__":
    main()
