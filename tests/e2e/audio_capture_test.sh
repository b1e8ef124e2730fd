#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The desktop game's sound, captured through SDL's disk audio driver under
# Xvfb: two bet cues, then four deals, each with its three die cues and, when
# the dice win, the win cue as the win is shown and again as it is collected.
# A last bet cue is cut off by closing the window, which lets it play out.
# The track is checked note by note, in samples, by audio_analysis.py.
# Usage: audio_capture_test.sh KEILO CLOSE_WINDOW
set -euo pipefail

keilo=$1
close_window=$2
SCREEN_W=1024
SCREEN_H=768
# shellcheck source=xvfb_common.sh
. "$(dirname "$0")/xvfb_common.sh"

require_tools Xvfb xdotool python3 timeout
start_xvfb

# The disk device sleeps whole milliseconds between buffers: 3 ms makes it a
# little slow, as a sound card's clock may be, where the default would run it
# a third fast.
start_track_collector
SDL_AUDIODRIVER=disk SDL_DISKAUDIODELAY=3 SDL_DISKAUDIOFILE="$work/track.fifo" "$keilo" >"$work/out" 2>"$work/err" &
game_pid=$!
find_window
xdotool windowfocus --sync "$window"
sleep 0.5

# Each bet cue lasts 40 ms; the three dice fall for about a second each,
# and a win is shown for two seconds before it can be collected.
# After each deal "v" collects a win (or ends the wait after none), and the
# next deal follows: the dice decide whether the win cue is heard too.
xdotool key p
sleep 0.4
xdotool key p
sleep 0.4
for _ in 1 2 3 4; do
    xdotool key space
    sleep 5
    xdotool key v
    sleep 1
done
# A bet cue cut off by closing the window while it plays still sounds whole.
xdotool key p
sleep 0.03
"$close_window" "$window"
await_end "its window was closed" 3
stop_track_collector
[ "$status" -eq 0 ] || fail "exit status $status after closing the window, expected 0"
[ ! -s "$work/err" ] || fail "the game wrote to stderr: $(cat "$work/err")"
[ -s "$work/track.raw" ] || fail "no sound was captured"

python3 "$(dirname "$0")/audio_analysis.py" "$work/track.raw" 48000 'bet bet( die die die( win win)?){4} bet' ||
    fail "the captured sound does not match the cues"
echo "audio capture: all checks passed"
