#!/usr/bin/env bash
# One whole session of the desktop game under Xvfb, with SDL's dummy sound
# device (it takes its samples in real time, as a sound card does):
# - the program's CPU while it waits for a key at every place it does so:
#   the turn loop, the wait after no win, the double-or-collect prompt, the
#   small-or-big prompt, the menu, the speed setting and the exit screen,
#   over five seconds each, from utime+stime in /proc/PID/stat (10 ms ticks)
#   and from the scheduler's run time of all its threads in
#   /proc/PID/task/*/schedstat;
# - its CPU during deals at the starting speed;
# - the session's peak resident memory (VmHWM);
# then one die's fall at the speeds 0, 50 and 100 (desktop_fall_bench).
# Usage: desktop_session_bench.sh [BUILD_DIR]   (default: build)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
keilo=$build/keilo
fall_bench=$build/bench/desktop_fall_bench
IDLE_SECONDS=5
DEALS=3
# From the deal's key into the third die's fall at speed 50.
DEAL_SECONDS=2.2
SCREEN_W=1024
SCREEN_H=768
# shellcheck source=../tests/e2e/xvfb_common.sh
. "$root/tests/e2e/xvfb_common.sh"
# shellcheck source=../tests/e2e/game_driving.sh
. "$root/tests/e2e/game_driving.sh"

deal_judged() { win_shown || no_win_shown; }
guess_judged() { table_shown || prompt_shown; }

require_tools Xvfb xdotool xwininfo import od
[ -x "$keilo" ] || fail "no game at $keilo"
start_xvfb
SOUND=SDL_AUDIODRIVER=dummy
hz=$(getconf CLK_TCK)

ticks() { awk '{print $14 + $15}' "/proc/$game_pid/stat"; }
# Summed over the threads: the sound device's thread runs beside the game's.
runtime_ns() { cat /proc/"$game_pid"/task/*/schedstat | awk '{ns += $1} END {print ns}'; }

# The program's CPU over `seconds` from now, as "ticks nanoseconds".
cpu_over() {
    local seconds=$1 t0 n0
    t0=$(ticks)
    n0=$(runtime_ns)
    sleep "$seconds"
    echo "$(($(ticks) - t0)) $(($(runtime_ns) - n0))"
}

report_cpu() {
    local what=$1 seconds=$2 t=$3 ns=$4
    awk -v what="$what" -v s="$seconds" -v t="$t" -v hz="$hz" -v ns="$ns" 'BEGIN {
        printf "%-44s %5.2f%% of a core (utime+stime %d ticks over %.1f s); scheduler, all threads %.3f%%\n",
            what ":", 100 * t / hz / s, t, s, ns / s / 1e7 }'
}

# The place is on the screen; the frame that showed it is left to settle first.
measure_wait() {
    local cpu
    sleep 0.5
    read -r -a cpu < <(cpu_over "$IDLE_SECONDS")
    report_cpu "desktop_wait_cpu $1" "$IDLE_SECONDS" "${cpu[0]}" "${cpu[1]}"
}

start_game "$SOUND"

measure_wait "turn loop"

# Deals at speed 50, measured while their dice fall and their cues play;
# a win is collected and the wait after none ended before the next.
deal_ticks=0
deal_ns=0
for ((deal = 1; deal <= DEALS; deal++)); do
    keys space
    read -r -a cpu < <(cpu_over "$DEAL_SECONDS")
    deal_ticks=$((deal_ticks + cpu[0]))
    deal_ns=$((deal_ns + cpu[1]))
    await "the end of deal $deal" deal_judged
    if win_shown; then
        await "the double-or-collect prompt" prompt_shown
        keys v
    else
        keys x
    fi
    await "the table after deal $deal" table_shown
done
report_cpu "desktop_deal_cpu $DEALS deals at speed 50" "$(awk -v n="$DEALS" -v s="$DEAL_SECONDS" 'BEGIN { print n * s }')" \
    "$deal_ticks" "$deal_ns"

keys Escape
await "the menu" menu_shown
measure_wait "menu"

keys Down Down Down Down Return
measure_wait "speed setting"
keys Up Escape
await "the table after the speed setting" table_shown

set_speed Right
deal_until no-win
measure_wait "wait after no win"
keys x
await "the table after no win" table_shown

deal_until win
await "the double-or-collect prompt" prompt_shown
measure_wait "double-or-collect prompt"

keys t
await "the small-or-big prompt" small_or_big_shown
measure_wait "small-or-big prompt"
# A right guess offers the doubled win again, a wrong one goes back to the
# table.
keys e
await "the judgement of the guess" guess_judged
if prompt_shown; then
    keys v
    await "the table after collecting" table_shown
fi

keys Escape
await "the menu" menu_shown
keys Up Return
await "the exit screen" exit_screen_shown
# It stands for three seconds before it waits for the key.
sleep 3
measure_wait "exit screen"

echo "desktop_session peak RSS (VmHWM) of the whole session: $(awk '/^VmHWM/ {print $2, $3}' "/proc/$game_pid/status")"
keys space
status=0
wait "$game_pid" || status=$?
game_pid=""
[ "$status" -eq 0 ] || fail "the session ended with status $status"

if [ -x "$fall_bench" ]; then
    env "$SOUND" "$fall_bench"
else
    echo "desktop_session: no $fall_bench, falls not measured"
fi
