#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# What the player hears on a desktop's sound server: the desktop game under
# Xvfb on PipeWire (with the game's own choice of back end, and through the
# server's PulseAudio side for comparison) and on PulseAudio, each started
# here headless with a null sink (tests/e2e/sound_servers.sh). The null
# sink's monitor is recorded with the time each block came out
# (tone_onsets.py); keys are typed through XTEST and the window's changes
# watched through X Damage (frame_watch), all on the monotonic clock.
# - P key to the bet tone's onset, and the way out (the note's start on the
#   game's timeline to its onset; see sound_heard.py): the first key after
#   the start, after 10 s and after 20 s of silence, and in play (keys
#   300 ms apart);
# - a die's landing to its tone's onset, in the first deal after 10 s of
#   silence and in deals one after another;
# - tones heard of tones due, counted from the server's output;
# - CPU of game and server during deals (measured apart, without the
#   recorder, which keeps the server busy on its own), 3 s after the last
#   key (the stream still open) and 15 s after it (closed). The run time of
#   a thread that ends is lost from the sum: no window holds a closing.
# Usage: desktop_heard_bench.sh [BUILD_DIR]   (default: build); the counts
# of rounds below may be given in the environment for a shorter run.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
keilo=$build/keilo
frame_watch=$build/bench/frame_watch
SILENT_BETS=${SILENT_BETS:-4}
LONG_SILENT_BETS=${LONG_SILENT_BETS:-2}
PLAY_BETS=${PLAY_BETS:-10}
SILENT_DEALS=${SILENT_DEALS:-3}
ROW_DEALS=${ROW_DEALS:-5}
CPU_DEALS=${CPU_DEALS:-3}
IDLE_AFTER_KEY_SECONDS=${IDLE_AFTER_KEY_SECONDS:-15}
IDLE_SECONDS=5
SCREEN_W=1024
SCREEN_H=768
# shellcheck source=../tests/e2e/xvfb_common.sh
. "$root/tests/e2e/xvfb_common.sh"
# shellcheck source=../tests/e2e/game_driving.sh
. "$root/tests/e2e/game_driving.sh"
# shellcheck source=../tests/e2e/sound_servers.sh
. "$root/tests/e2e/sound_servers.sh"

require_tools Xvfb xdotool xwininfo import od parec pactl python3
[ -x "$keilo" ] || fail "no game at $keilo"
[ -x "$frame_watch" ] || fail "no $frame_watch (it needs libxdamage-dev and libxtst-dev)"
recorder_pid=""
watcher_pid=""
stop_watchers() {
    local pid
    for pid in $recorder_pid $watcher_pid; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    recorder_pid=""
    watcher_pid=""
}
trap 'stop_watchers; stop_sound_server; cleanup' EXIT
start_xvfb

# Run time of all the threads of the processes given, in ns. mawk prints
# sums of 2^31 and more in %g form unless told otherwise.
runtime_ns() {
    local pid
    for pid in "$@"; do cat /proc/"$pid"/task/*/schedstat 2>/dev/null || true; done |
        awk '{ns += $1} END {printf "%.0f\n", ns}'
}
percent() { awk -v ns="$1" -v ms="$2" 'BEGIN { printf "%.3f", ns / ms / 1e4 }'; }

press() {
    local kind=$1 key=$2 line
    line=$("$frame_watch" press "$key")
    echo "$kind ${line#pressed-ms=}" >>"$work/presses"
}

deal_judged() { win_shown || no_win_shown; }
deal_ns=0
deal_ms=0

# One deal keyed as `kind`; its CPU is added up. A win is collected, the
# wait after none ended; a game over starts a new game from the menu.
deal() {
    local kind=$1 start_ns start_ms
    start_ns=$(runtime_ns "$game_pid" $server_pids)
    start_ms=$(now_ms)
    press "$kind" space
    await "the end of the deal" deal_judged
    deal_ns=$((deal_ns + $(runtime_ns "$game_pid" $server_pids) - start_ns))
    deal_ms=$((deal_ms + $(now_ms) - start_ms))
    if win_shown; then
        await "the double-or-collect prompt" prompt_shown
        keys v
    else
        keys x
    fi
    await "the table after the deal" table_or_menu_shown
    if menu_shown; then
        keys Return
        await "the table of a new game" table_shown
    fi
}

# CPU of the game and the server over IDLE_SECONDS from now, `after` s
# after the last key.
idle_cpu() {
    local name=$1 after=$2 game server
    game=$(runtime_ns "$game_pid")
    server=$(runtime_ns $server_pids)
    sleep "$IDLE_SECONDS"
    game=$(($(runtime_ns "$game_pid") - game))
    server=$(($(runtime_ns $server_pids) - server))
    echo "sound_heard $name, waiting $after s after the last key, over $IDLE_SECONDS s: game $(percent "$game" $((IDLE_SECONDS * 1000)))%," \
        "server $(percent "$server" $((IDLE_SECONDS * 1000)))%, together $(percent $((game + server)) $((IDLE_SECONDS * 1000)))% of a core"
}

measure() {
    local name=$1
    shift
    : >"$work/presses"
    start_game "$@"
    # The game's clock is the local time of day, counted on from its start
    # on the monotonic clock: how far it is ahead of the monotonic clock.
    python3 -c 'import time; t = time.time(); m = time.monotonic()
lt = time.localtime(t); print((lt.tm_hour * 3600 + lt.tm_min * 60 + lt.tm_sec + t % 1 - m) * 1000)' >"$work/clock"
    python3 "$root/bench/tone_onsets.py" "$sink.monitor" >"$work/onsets" &
    recorder_pid=$!
    "$frame_watch" damage "$window" >"$work/damage" &
    watcher_pid=$!
    sleep 1

    # The first key after the start finds a stream just opened.
    local round
    press bet-first-after-start p
    sleep 0.3
    for ((round = 0; round < PLAY_BETS; round++)); do
        press bet-play p
        sleep 0.3
    done
    for ((round = 0; round < SILENT_BETS; round++)); do
        sleep 10
        press bet-silence-10s p
    done
    for ((round = 0; round < LONG_SILENT_BETS; round++)); do
        sleep 20
        press bet-silence-20s p
    done
    # The bet goes round 1 to 5: it is left at 1, so that the deals do not
    # run out of money.
    while [ $(($(wc -l <"$work/presses") % 5)) -ne 0 ]; do
        press bet-play p
        sleep 0.3
    done
    for ((round = 0; round < SILENT_DEALS; round++)); do
        sleep 10
        deal deal-silence-10s
    done
    for ((round = 0; round < ROW_DEALS; round++)); do
        deal deal-row
    done
    sleep 1
    stop_watchers
    python3 "$root/bench/sound_heard.py" "$name" "$(cat "$work/clock")" "$work/presses" "$work/onsets" "$work/damage"
    [ -z "${KEEP_RECORDS:-}" ] || cp "$work/presses" "$work/onsets" "$work/damage" "$work/clock" "$KEEP_RECORDS/"

    # The recorder is gone: the server serves the game alone. The last key
    # was the one that ended the last deal: 3 s later the stream is still
    # open, 15 s later closed.
    sleep 3
    idle_cpu "$name" 3
    sleep $((IDLE_AFTER_KEY_SECONDS - 3 - IDLE_SECONDS))
    idle_cpu "$name" "$IDLE_AFTER_KEY_SECONDS"
    # Deals without the recorder, which keeps the server busy on its own.
    deal_ns=0
    deal_ms=0
    for ((round = 0; round < CPU_DEALS; round++)); do
        deal deal-cpu
    done
    echo "sound_heard $name, CPU during $CPU_DEALS deals at speed 50, from the key to the judgement, game and server: $(percent "$deal_ns" "$deal_ms")% of a core"
    kill -TERM "$game_pid"
    wait "$game_pid" 2>/dev/null || true
    game_pid=""
}

servers=0
if pipewire_available; then
    start_pipewire
    measure "PipeWire, the game's choice of back end"
    measure "PipeWire through its PulseAudio side" SDL_AUDIODRIVER=pulseaudio
    stop_sound_server
    servers=$((servers + 1))
fi
if pulseaudio_available; then
    start_pulseaudio
    measure "PulseAudio null sink"
    stop_sound_server
    servers=$((servers + 1))
fi
[ "$servers" -gt 0 ] || echo "desktop_heard: neither PipeWire nor PulseAudio is installed, nothing measured"
