#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# One whole session of the desktop game under Xvfb, twice: with SDL's dummy
# sound device (it takes its samples in real time, as a sound card does),
# and with a real sound server as a desktop has one, PulseAudio with a null
# sink, started here under a private runtime directory:
# - the program's CPU while it waits for a key at every place it does so:
#   the turn loop, the wait after no win, the double-or-collect prompt, the
#   small-or-big prompt, the menu, the speed setting and the exit screen,
#   over five seconds each, from utime+stime in /proc/PID/stat (10 ms ticks)
#   and from the scheduler's run time of all its threads in
#   /proc/PID/task/*/schedstat, and the sound server's beside it;
# - its CPU during deals at the starting speed;
# - the session's peak resident memory (VmHWM);
# - with the sound server, the underruns it counted over the session;
# then the sound benchmark on the sound server (audio_bench: each note from
# its start to its first sample handed over, quiet and with every core busy,
# and the server's underruns), and one die's fall at the speeds 0, 50 and 100
# (desktop_fall_bench).
# Usage: desktop_session_bench.sh [BUILD_DIR]   (default: build)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
keilo=$build/keilo
fall_bench=$build/bench/desktop_fall_bench
audio_bench=$build/bench/audio_bench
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
hz=$(getconf CLK_TCK)
server_pid=""

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# Summed over the threads: the sound device's thread runs beside the game's.
# mawk prints sums of 2^31 and more in %g form unless told otherwise.
runtime_ns() { cat /proc/"$1"/task/*/schedstat | awk '{ns += $1} END {printf "%.0f\n", ns}'; }

# CPU over `seconds` from now, as "game-ticks game-ns server-ns".
cpu_over() {
    local seconds=$1 t0 n0 s0=0 s1=0
    t0=$(ticks "$game_pid")
    n0=$(runtime_ns "$game_pid")
    [ -z "$server_pid" ] || s0=$(runtime_ns "$server_pid")
    sleep "$seconds"
    [ -z "$server_pid" ] || s1=$(runtime_ns "$server_pid")
    echo "$(($(ticks "$game_pid") - t0)) $(($(runtime_ns "$game_pid") - n0)) $((s1 - s0))"
}

report_cpu() {
    local what=$1 seconds=$2 t=$3 ns=$4 server=$5
    awk -v what="$what" -v s="$seconds" -v t="$t" -v hz="$hz" -v ns="$ns" -v server="$server" 'BEGIN {
        printf "%-58s %5.2f%% of a core (utime+stime %d ticks over %.1f s); scheduler, all threads %.3f%%; sound server %.3f%%, with the game %.3f%%\n",
            what ":", 100 * t / hz / s, t, s, ns / s / 1e7, server / s / 1e7, (ns + server) / s / 1e7 }'
}

# Debian's PulseAudio as a desktop runs it, with a null sink for a sound
# card, under a runtime directory of its own; it logs each underrun.
start_sound_server() {
    export XDG_RUNTIME_DIR=$work/runtime
    mkdir -p -m 700 "$XDG_RUNTIME_DIR"
    pulseaudio -n --load=module-null-sink --load=module-native-protocol-unix --exit-idle-time=-1 \
        --daemonize=no --log-level=debug --log-target=file:"$work/pulse.log" &
    server_pid=$!
    retry 100 0.05 test -S "$XDG_RUNTIME_DIR/pulse/native" ||
        fail "the sound server did not start: $(tail -n 5 "$work/pulse.log")"
}

stop_sound_server() {
    [ -n "$server_pid" ] || return 0
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
}
trap 'stop_sound_server; cleanup' EXIT

underruns() { grep -c 'Implicit underrun' "$work/pulse.log" || true; }

# The place is on the screen. The measure starts once the game has settled
# there: the sound device stays open for 12 s after the last key (and a
# second after the last note), and the sound server may take two more to let
# go of the stream.
SETTLE_SECONDS=15
measure_wait() {
    local cpu
    sleep "$SETTLE_SECONDS"
    read -r -a cpu < <(cpu_over "$IDLE_SECONDS")
    report_cpu "desktop_wait_cpu $SOUND_NAME, $1" "$IDLE_SECONDS" "${cpu[0]}" "${cpu[1]}" "${cpu[2]}"
}

# The whole session with the sound given by SOUND and SOUND_NAME.
session() {
    start_game "$SOUND"

    measure_wait "turn loop"

    # Deals at speed 50, measured while their dice fall and their cues play;
    # a win is collected and the wait after none ended before the next.
    deal_ticks=0
    deal_ns=0
    deal_server_ns=0
    for ((deal = 1; deal <= DEALS; deal++)); do
        keys space
        read -r -a cpu < <(cpu_over "$DEAL_SECONDS")
        deal_ticks=$((deal_ticks + cpu[0]))
        deal_ns=$((deal_ns + cpu[1]))
        deal_server_ns=$((deal_server_ns + cpu[2]))
        await "the end of deal $deal" deal_judged
        if win_shown; then
            await "the double-or-collect prompt" prompt_shown
            keys v
        else
            keys x
        fi
        await "the table after deal $deal" table_shown
    done
    report_cpu "desktop_deal_cpu $SOUND_NAME, $DEALS deals at speed 50" "$(awk -v n="$DEALS" -v s="$DEAL_SECONDS" 'BEGIN { print n * s }')" \
        "$deal_ticks" "$deal_ns" "$deal_server_ns"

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

    echo "desktop_session $SOUND_NAME, peak RSS (VmHWM) of the whole session: $(awk '/^VmHWM/ {print $2, $3}' "/proc/$game_pid/status")"
    keys space
    status=0
    wait "$game_pid" || status=$?
    game_pid=""
    [ "$status" -eq 0 ] || fail "the session ended with status $status"
}

SOUND=SDL_AUDIODRIVER=dummy
SOUND_NAME="dummy device"
session

if command -v pulseaudio >/dev/null 2>&1; then
    start_sound_server
    SOUND=SDL_AUDIODRIVER=pulseaudio
    SOUND_NAME="PulseAudio null sink"
    session
    echo "desktop_session $SOUND_NAME: $(underruns) underruns counted by the sound server over the session"
    if [ -x "$audio_bench" ]; then
        before=$(underruns)
        env "$SOUND" "$audio_bench" | grep '^audio session'
        echo "audio session $SOUND_NAME: $(($(underruns) - before)) underruns counted by the sound server over both sessions"
    fi
    stop_sound_server
else
    echo "desktop_session: pulseaudio is not installed, the sound server not measured"
fi

if [ -x "$fall_bench" ]; then
    SDL_AUDIODRIVER=dummy "$fall_bench"
else
    echo "desktop_session: no $fall_bench, falls not measured"
fi
