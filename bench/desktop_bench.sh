#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The desktop game under Xvfb: time from start to the first finished table
# frame, CPU and wake-ups while the turn loop waits for a key, peak memory,
# and the host's presenting (desktop_present_bench at scale 1 and 2).
# Usage: desktop_bench.sh [BUILD_DIR]   (default: build)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
keilo=$build/keilo
present_bench=$build/bench/desktop_present_bench
frame_watch=$build/bench/frame_watch
RUNS=5
IDLE_SECONDS=10
SCREEN_W=1024
SCREEN_H=768
# shellcheck source=../tests/e2e/xvfb_common.sh
. "$root/tests/e2e/xvfb_common.sh"

require_tools Xvfb xdotool
[ -x "$keilo" ] || fail "no game at $keilo"
[ -x "$frame_watch" ] || fail "no $frame_watch (it needs libxdamage-dev and libxtst-dev)"
start_xvfb

# The game's window is watched from outside (frame_watch, through the X
# server's Damage extension): when it first changes after the start, and
# when it last changes before the picture stands still. The game draws the
# table before its first pump, so both are the finished table.
start_watched_game() {
    local watched first settled
    watched=$(env "$@" "$frame_watch" start "$keilo" 2>"$work/err") || fail "no frame from the game: $(cat "$work/err")"
    first=$(sed -n 's/.*first-frame-ms=\([0-9.]*\).*/\1/p' <<<"$watched")
    settled=$(sed -n 's/.*settled-frame-ms=\([0-9.]*\).*/\1/p' <<<"$watched")
    game_pid=$(sed -n 's/.*pid=\([0-9]*\).*/\1/p' <<<"$watched")
    first_ms+=("${first%.*}")
    settled_ms+=("${settled%.*}")
}

end_game() {
    kill -TERM "$game_pid"
    wait "$game_pid" 2>/dev/null || true
    game_pid=""
}

summary() {
    printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {printf "median %d ms (min %d, max %d, %d runs)", v[int((NR + 1) / 2)], v[1], v[NR], NR}'
}

first_ms=()
settled_ms=()
for ((run = 1; run < RUNS; run++)); do
    start_watched_game
    end_game
done
start_watched_game
echo "desktop_bench first frame presented:    $(summary "${first_ms[@]}")"
echo "desktop_bench finished table presented: $(summary "${settled_ms[@]}")"

# CPU and wake-ups while the turn loop waits for a key with nothing due,
# once the sound device (if any) has closed after its second of silence: the
# scheduler's run time and the voluntary context switches (each a wake from
# a sleep) of all the game's threads, utime+stime, and the X server's run
# time beside it.
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
runtime_ns() { cat /proc/"$1"/task/*/schedstat | awk '{ns += $1} END {print ns}'; }
wakeups() { cat /proc/"$1"/task/*/status | awk '/^voluntary_ctxt_switches/ {n += $2} END {print n}'; }
device_closed() { ! grep -qs '^SDLAudio' /proc/"$game_pid"/task/*/comm; }
measure_idle() {
    local what=$1 t0 n0 w0 x0
    retry 100 0.05 device_closed || fail "$what: the sound device did not close in silence"
    t0=$(ticks "$game_pid")
    n0=$(runtime_ns "$game_pid")
    w0=$(wakeups "$game_pid")
    x0=$(runtime_ns "$xvfb_pid")
    sleep "$IDLE_SECONDS"
    awk -v t="$(($(ticks "$game_pid") - t0))" -v hz="$(getconf CLK_TCK)" -v ns="$(($(runtime_ns "$game_pid") - n0))" \
        -v w="$(($(wakeups "$game_pid") - w0))" -v xns="$(($(runtime_ns "$xvfb_pid") - x0))" -v s="$IDLE_SECONDS" \
        -v what="$what" 'BEGIN {
        printf "desktop_bench idle, %s, over %d s: %.3f%% of a core (scheduler, all threads; utime+stime %d ticks), %d wake-ups of its threads, X server %.3f%%\n",
            what, s, ns / s / 1e7, t, w, xns / s / 1e7 }'
}
measure_idle "$(grep -q '^keilo: no sound device' "$work/err" && echo 'no sound device' || echo 'sound device closed')"
echo "desktop_bench peak RSS: $(awk '/^VmHWM/ {print $2, $3}' "/proc/$game_pid/status")"
end_game

# From an X key event to the changed pixels in the window: Esc at the table
# opens the menu and Esc in the menu closes it, each drawn at once (a key
# that plays a cue first, as P does, waits for the cue by the game's own
# rule). Sound on SDL's dummy device. One frame at 60 Hz is 16.7 ms.
start_watched_game SDL_AUDIODRIVER=dummy
measure_idle "SDL's dummy sound device, closed"
window=$(timeout 10 xdotool search --sync --name '^Keilo$' | head -n 1)
xdotool windowfocus --sync "$window"
echo "desktop_bench key to frame, Esc opening and closing the menu, 60 keys 250 ms apart: $("$frame_watch" keys "$window" 60 250 Escape)"
end_game

# The presents alone, without a sound device to look for: SDL's dummy one
# opens on any machine, and no tone asks for it.
if [ -x "$present_bench" ]; then
    echo "desktop_bench presenting at scale 1 (${SCREEN_W}x${SCREEN_H} screen):"
    SDL_AUDIODRIVER=dummy "$present_bench"
    stop_xvfb
    SCREEN_W=1600
    SCREEN_H=1200
    start_xvfb
    echo "desktop_bench presenting at scale 2 (${SCREEN_W}x${SCREEN_H} screen):"
    SDL_AUDIODRIVER=dummy "$present_bench"
else
    echo "desktop_bench: no $present_bench, presenting not measured"
fi
