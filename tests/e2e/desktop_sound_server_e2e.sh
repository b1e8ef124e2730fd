#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The desktop game on the sound servers of a desktop, each started here
# headless with a null sink (sound_servers.sh): PulseAudio, and PipeWire
# through each of SDL's back ends for it. On each, the game is ended from
# outside (SIGTERM, SIGINT, its window closed) while a cue sounds and just
# after one: it ends within 200 ms with its status, as on SDL's dummy device,
# and says nothing on stderr (so the sound device was found). On PipeWire the
# game plays through the server's native protocol unless SDL_AUDIODRIVER
# names another back end.
# Usage: desktop_sound_server_e2e.sh KEILO CLOSE_WINDOW AWAIT_EXIT
set -euo pipefail

keilo=$1
close_window=$2
await_exit=$3
SCREEN_W=1024
SCREEN_H=768
# shellcheck source=xvfb_common.sh
. "$(dirname "$0")/xvfb_common.sh"
# shellcheck source=game_driving.sh
. "$(dirname "$0")/game_driving.sh"
# shellcheck source=sound_servers.sh
. "$(dirname "$0")/sound_servers.sh"

require_tools Xvfb xdotool xwininfo import od timeout
trap 'stop_sound_server; cleanup' EXIT
start_xvfb

# The bet cue's note sounds for 36 ms from the next tone step after P is
# read: the end comes while it sounds, or 100 ms later, when the sound
# device has just been handed its last samples.
ENDINGS=(TERM:143:0 INT:130:0 close:0:0 TERM:143:0.1 close:0:0.1)

ends_at_once() {
    local setup=$1 ending how want after
    shift
    for ending in "${ENDINGS[@]}"; do
        IFS=: read -r how want after <<<"$ending"
        start_game "$@"
        keys p
        sleep "$after"
        end_game_by "$how:$want" "$setup, ${after}s after a cue"
    done
}

# The API through which the game's stream reaches the server, as the
# server's PulseAudio side lists it: pipewire-pulse, or native.
stream_api() {
    pactl list sink-inputs | awk '/application.name = "keilo"/ { n++ } /client.api = "pipewire-pulse"/ { pulse++ }
        END { print n != 1 ? n + 0 " streams" : pulse ? "pipewire-pulse" : "native" }'
}
expect_stream_api() {
    local setup=$1 want=$2 api
    shift 2
    start_game "$@"
    keys p
    api_is() { api=$(stream_api) && [ "$api" = "$want" ]; }
    retry 100 0.02 api_is || fail "$setup: the game's stream went through $api, expected $want"
    end_game_by TERM:143 "$setup, its stream through $want"
}

servers=0
if pulseaudio_available; then
    start_pulseaudio
    ends_at_once "PulseAudio" SDL_AUDIODRIVER=pulseaudio
    stop_sound_server
    servers=$((servers + 1))
else
    echo "desktop_sound_server: PulseAudio is not installed, not tried"
fi
if pipewire_available; then
    start_pipewire
    expect_stream_api "PipeWire, the game's own choice of back end" native
    expect_stream_api "PipeWire, PulseAudio chosen" pipewire-pulse SDL_AUDIODRIVER=pulseaudio
    ends_at_once "PipeWire, the game's own choice of back end"
    ends_at_once "PipeWire through its PulseAudio server" SDL_AUDIODRIVER=pulseaudio
    stop_sound_server
    servers=$((servers + 1))
else
    echo "desktop_sound_server: PipeWire is not installed, not tried"
fi
if [ "$servers" -eq 0 ]; then
    echo "SKIP: neither PulseAudio nor PipeWire is installed"
    exit "$SKIP"
fi
echo "desktop sound servers: all checks passed"
