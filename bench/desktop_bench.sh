#!/usr/bin/env bash
# The desktop game under Xvfb: time from start to the first finished table
# frame, CPU while the turn loop waits for a key, peak memory, and the host's
# presenting (desktop_present_bench at scale 1 and 2).
# Usage: desktop_bench.sh [BUILD_DIR]   (default: build)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
keilo=$build/keilo
present_bench=$build/bench/desktop_present_bench
frame_watch=$build/bench/frame_watch
RUNS=5
IDLE_SECONDS=5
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

# CPU while the turn loop waits for a key, the game's and the X server's.
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
runtime_ns() { awk '{print $1}' "/proc/$1/schedstat"; }
game_ticks0=$(ticks "$game_pid")
game_ns0=$(runtime_ns "$game_pid")
xvfb_ns0=$(runtime_ns "$xvfb_pid")
sleep "$IDLE_SECONDS"
game_ticks1=$(ticks "$game_pid")
game_ns1=$(runtime_ns "$game_pid")
xvfb_ns1=$(runtime_ns "$xvfb_pid")
hz=$(getconf CLK_TCK)
awk -v t="$((game_ticks1 - game_ticks0))" -v hz="$hz" -v ns="$((game_ns1 - game_ns0))" \
    -v xns="$((xvfb_ns1 - xvfb_ns0))" -v s="$IDLE_SECONDS" 'BEGIN {
    printf "desktop_bench idle CPU over %d s: %.2f%% of a core (utime+stime %d ticks; scheduler %.3f%%), X server %.3f%%\n",
        s, 100 * t / hz / s, t, ns / s / 1e7, xns / s / 1e7 }'
echo "desktop_bench peak RSS: $(awk '/^VmHWM/ {print $2, $3}' "/proc/$game_pid/status")"
end_game

# From an X key event to the changed pixels in the window: Esc at the table
# opens the menu and Esc in the menu closes it, each drawn at once (a key
# that plays a cue first, as P does, waits for the cue by the game's own
# rule). Sound on SDL's dummy device. One frame at 60 Hz is 16.7 ms.
start_watched_game SDL_AUDIODRIVER=dummy
window=$(timeout 10 xdotool search --sync --name '^Keilo$' | head -n 1)
xdotool windowfocus --sync "$window"
echo "desktop_bench key to frame, Esc opening and closing the menu, 60 keys 250 ms apart: $("$frame_watch" keys "$window" 60 250 Escape)"
end_game

if [ -x "$present_bench" ]; then
    echo "desktop_bench presenting at scale 1 (${SCREEN_W}x${SCREEN_H} screen):"
    "$present_bench"
    stop_xvfb
    SCREEN_W=1600
    SCREEN_H=1200
    start_xvfb
    echo "desktop_bench presenting at scale 2 (${SCREEN_W}x${SCREEN_H} screen):"
    "$present_bench"
else
    echo "desktop_bench: no $present_bench, presenting not measured"
fi
