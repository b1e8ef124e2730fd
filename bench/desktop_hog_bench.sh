#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Whether every note comes out whole while the game shares its core with CPU
# hogs: the desktop game under Xvfb on PipeWire (the game's own choice of
# back end) started here headless with a null sink
# (tests/e2e/sound_servers.sh), pinned with taskset to one core together
# with 0, 1 and 4 busy loops. NOTES bet cues (one 36 ms note each) are keyed
# 0.3 s apart while the null sink's monitor is recorded; a note that the
# server had to play without its samples comes out in pieces
# (tests/e2e/sound_runs.py). Each load is played also, where this shell is
# root: with CAP_SYS_NICE dropped, as for a player whom neither a limit nor
# the system's broker lets have a real-time audio thread; and so again but
# with the broker running (tests/e2e/rt_broker.sh, where it is installed)
# and a session bus for the game, as for most players. Prints, per load:
# the scheduling class and real-time priority of the game's audio thread
# (SDLAudioP0), notes heard, pieces per 100 notes (100 when all are whole),
# notes cut per 100, and the game's CPU over the keys.
# Usage: desktop_hog_bench.sh [BUILD_DIR]   (default: build); NOTES, CORE
# and HOGS (the loads, "0 1 4") may be given in the environment.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
keilo=$build/keilo
NOTES=${NOTES:-100}
CORE=${CORE:-$(($(nproc) - 1))}
HOGS=${HOGS:-0 1 4}
SCREEN_W=1024
SCREEN_H=768
# shellcheck source=../tests/e2e/xvfb_common.sh
. "$root/tests/e2e/xvfb_common.sh"
# shellcheck source=../tests/e2e/game_driving.sh
. "$root/tests/e2e/game_driving.sh"
# shellcheck source=../tests/e2e/sound_servers.sh
. "$root/tests/e2e/sound_servers.sh"
# shellcheck source=../tests/e2e/rt_broker.sh
. "$root/tests/e2e/rt_broker.sh"

require_tools Xvfb xdotool xwininfo import od parec pactl python3 taskset chrt
[ -x "$keilo" ] || fail "no game at $keilo"
if ! pipewire_available; then
    echo "desktop_hog: PipeWire is not installed, nothing measured"
    exit 0
fi
recorder=""
stop_hogs() {
    stop_busy_loops
    [ -z "$recorder" ] || { kill "$recorder" 2>/dev/null || true; wait "$recorder" 2>/dev/null || true; }
    recorder=""
}
trap 'stop_hogs; stop_rt_broker; stop_sound_server; cleanup' EXIT
start_xvfb
start_pipewire

runtime_ns() { awk '{ns += $1} END {printf "%.0f\n", ns}' /proc/"$1"/task/*/schedstat 2>/dev/null; }

starts=(as-started)
[ "$(id -u)" -eq 0 ] && starts+=(without-sys-nice)
if rt_broker_available; then
    starts+=(with-broker)
    start_rt_broker
    start_session_bus
fi

for start in "${starts[@]}"; do
    for hogs in $HOGS; do
        case $start in
            as-started) start_game taskset -c "$CORE" ;;
            without-sys-nice) start_game taskset -c "$CORE" setpriv --bounding-set=-sys_nice ;;
            with-broker)
                start_game DBUS_SYSTEM_BUS_ADDRESS="$rt_bus" DBUS_SESSION_BUS_ADDRESS="$session_bus" \
                    taskset -c "$CORE" prlimit --rtprio=0 setpriv --bounding-set=-sys_nice
                ;;
        esac
        start_busy_loops "$CORE" "$hogs"
        sleep 1
        record_monitor "$work/heard.raw"
        sleep 0.5
        start_ns=$(runtime_ns "$game_pid")
        start_ms=$(now_ms)
        for ((i = 0; i < NOTES; i++)); do
            xdotool key p
            sleep 0.3
        done
        sleep 0.5
        game_ns=$(($(runtime_ns "$game_pid") - start_ns))
        # PipeWire's client library makes a thread of its own real-time
        # too where it may: the audio thread is told by its name.
        audio_thread=$(ps -L -o comm=,cls=,rtprio= -p "$game_pid" | awk '$1 == "SDLAudioP0" { print $2, $3; found = 1 } END { if (!found) print "none" }')
        elapsed_ms=$(($(now_ms) - start_ms))
        stop_hogs
        kill -TERM "$game_pid"
        wait "$game_pid" 2>/dev/null || true
        game_pid=""
        python3 "$root/tests/e2e/sound_runs.py" --notes "$work/heard.raw" |
            awk -v notes="$NOTES" -v hogs="$hogs" -v ns="$game_ns" -v ms="$elapsed_ms" -v thread="$audio_thread" -v start="$start" '
                { heard++; pieces += $2; if ($2 > 1) cut++ }
                END {
                    printf "sound_hogs %d hog(s) on the game'"'"'s core, %s, audio thread %s: %d of %d notes heard, %.1f pieces per 100 notes, %.1f notes cut per 100, game CPU %.2f%% of a core\n",
                        hogs, start, thread, heard, notes, heard ? 100 * pieces / heard : 0, heard ? 100 * cut / heard : 0, ns / ms / 1e4
                }'
    done
done
