#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The desktop game while its sound server misbehaves, as servers do on real
# desktops, each started here headless with a null sink in a runtime folder
# of the test's own (sound_servers.sh); the sound is judged from the null
# sink's monitor, recorded here (sound_runs.py).
# - Ends at once: with a PipeWire daemon whose session manager is missing,
#   PIPEWIRE_REMOTE naming a socket that never answers, a PulseAudio
#   server stopped (SIGSTOP) while the game's stream is open, or one with
#   no sink at all (on SDL's own order of back ends and with PulseAudio
#   named), the table shows, and every end (SIGTERM, SIGINT, the window
#   closed, the menu's exit) takes at most 200 ms, with the game's own
#   lines alone on stderr; without a sink the game says so.
# - Sound that comes back: after PipeWire is killed and started again while
#   the stream is open, after WirePlumber is killed while the stream is
#   closed and comes back, after the session manager comes only after the
#   game's start, after the PulseAudio server restarts, after its sink is
#   unloaded and loaded again, after it gets its first sink only after the
#   game's start and after its last sink went while a microphone stayed
#   (and changed), the stream open or closed, a cue keyed while the player
#   goes on playing is heard within a second of the server playing again.
# - Said, never silent: under every descriptor limit from 6 up, on PipeWire,
#   a cue is heard or the game says why in its own lines, and no line of a
#   library reaches stderr.
# - A SIGCONT sent to a game that was never stopped drops nothing of a cue
#   held up by a stopped server; a frozen cgroup drops what a stop drops.
# - Every note whole on a core the game shares with busy programs.
# Usage: desktop_sound_faults_e2e.sh KEILO CLOSE_WINDOW AWAIT_EXIT
set -euo pipefail

keilo=$1
close_window=$2
await_exit=$3
here=$(cd "$(dirname "$0")" && pwd)
SCREEN_W=1024
SCREEN_H=768
# shellcheck source=xvfb_common.sh
. "$here/xvfb_common.sh"
# shellcheck source=game_driving.sh
. "$here/game_driving.sh"
# shellcheck source=sound_servers.sh
. "$here/sound_servers.sh"
# shellcheck source=rt_broker.sh
. "$here/rt_broker.sh"

require_tools Xvfb xdotool xwininfo import od timeout parec pactl python3 prlimit taskset chrt
if ! pipewire_available || ! pulseaudio_available || ! command -v dbus-daemon >/dev/null; then
    echo "SKIP: PipeWire with WirePlumber and its PulseAudio server, and PulseAudio, are needed"
    exit "$SKIP"
fi
recorder=""
stop_recording() {
    [ -z "$recorder" ] || { kill "$recorder" 2>/dev/null || true; wait "$recorder" 2>/dev/null || true; }
    recorder=""
}
trap 'stop_recording; stop_pipewire_parts; stop_sound_server; cleanup' EXIT
start_xvfb

# SDL's ALSA back end, tried while no sound server answers, loses what its
# device watch finds in its last look as the back end is shut down: a server
# that comes back just then adds a device to lists already emptied. The
# servers here come and go under the game, so a sanitizer build's leak check
# leaves out what SDL allocates; it still checks the game's own allocations,
# and every other suite checks SDL's too.
if sanitizer_build "$keilo"; then
    { cat "$here/lsan_suppressions.txt" && echo 'leak:libSDL2-2.0.so'; } >"$work/lsan_suppressions.txt"
    export LSAN_OPTIONS="suppressions=$work/lsan_suppressions.txt:print_suppressions=0"
fi

# The lines the game may say about its sound; any other line on stderr is
# a library's, or a fault.
OWN_LINES='^keilo: (no game controllers \(.+\)|no sound device, playing silently \(.+\)|the sound server has not answered for 2 s \((pipewire|pulseaudio|alsa|sndio|dsp)[^)]*\); playing silently until it does|the sound device (went away|stopped playing|opened but never played) \([a-z]+\); (opening it again|trying the next back end))$'
only_own_lines() {
    if grep -Evq "$OWN_LINES" "$work/err"; then
        fail "$1: a line on stderr that is not the game's: $(grep -Ev "$OWN_LINES" "$work/err" | head -n 3)"
    fi
}

# Ends the game as `how` (TERM, INT, close or menu) and checks that it took
# at most END_LIMIT_MS, with the status for it and only the game's lines.
ends_within_limit() {
    local how=$1 place=$2 want elapsed status=0
    case $how in
        TERM) want=143 ;;
        INT) want=130 ;;
        *) want=0 ;;
    esac
    case $how in
        close) elapsed=$("$await_exit" "$game_pid" 5000 "$close_window" "$window") || true ;;
        menu)
            # The exit screen takes a key once it has stood three seconds.
            keys Escape
            await "the menu" menu_shown
            keys Up Return
            await "the exit screen" exit_screen_shown
            sleep 3.2
            elapsed=$("$await_exit" "$game_pid" 5000 xdotool key space) || true
            ;;
        *) elapsed=$("$await_exit" "$game_pid" 5000 kill -s "$how" "$game_pid") || true ;;
    esac
    [ -n "$elapsed" ] && [ "$elapsed" != timeout ] || fail "$place, $how: the game was still running 5 s later"
    wait "$game_pid" || status=$?
    game_pid=""
    awk -v ms="$elapsed" -v limit="$END_LIMIT_MS" 'BEGIN { exit !(ms <= limit) }' ||
        fail "$place, $how: the game took $elapsed ms to end, more than $END_LIMIT_MS ms"
    [ "$status" -eq "$want" ] || fail "$place, $how: exit status $status, expected $want"
    only_own_lines "$place, $how"
    echo "$place, $how: ended in $elapsed ms, status $status"
}

said() { grep -Eq "$1" "$work/err"; }

# Presses P every 0.25 s for `seconds` while the null sink's monitor is
# recorded, and prints when the first sound came, in ms from the
# recording's start, or "none".
first_sound_while_playing() {
    local seconds=$1 i
    parec -d "$sink.monitor" --raw --format=s16le --rate=48000 --channels=1 --latency-msec=5 >"$work/heard.raw" &
    recorder=$!
    for ((i = 0; i < seconds * 4; i++)); do
        xdotool key p
        sleep 0.25
    done
    stop_recording
    python3 "$here/sound_runs.py" "$work/heard.raw" | awk 'NR == 1 { print $1; found = 1 } END { if (!found) print "none" }'
}

# A cue keyed while the player plays is heard within a second of the
# server playing again (the recording starts then).
heard_again() {
    local place=$1 first
    first=$(first_sound_while_playing 2)
    [ "$first" != none ] || fail "$place: no cue heard in 2 s of keys after the server played again"
    awk -v ms="$first" 'BEGIN { exit !(ms <= 1000) }' ||
        fail "$place: the first cue was heard $first ms after the server played again, more than 1000 ms"
    echo "$place: a cue heard $first ms after the server played again"
}

# A socket that takes connections and never answers them.
silent_socket() {
    python3 -c 'import socket, sys, time
s = socket.socket(socket.AF_UNIX); s.bind(sys.argv[1]); s.listen(16)
while True: time.sleep(60)' "$1" &
    helper_pids+=("$!")
    retry 100 0.02 test -S "$1"
}

# --- Ends at once, whatever the server does.

# Each setup starts its server, and stop_setup ends it; start_setup_game
# starts the game on it and brings it where the end comes.
setup_no_session_manager() { start_pipewire_parts pipewire pipewire-pulse; }
game_no_session_manager() { start_game; }
setup_silent_remote() {
    new_runtime_dir silent
    silent_socket "$work/silent-pipewire"
}
game_silent_remote() { start_game PIPEWIRE_REMOTE="$work/silent-pipewire"; }
setup_stopped_pulseaudio() { start_pulseaudio; }
game_stopped_pulseaudio() {
    start_game
    keys p
    sleep 0.3
    kill -STOP "$server_pids"
}
# SDL's PulseAudio back end is not set up on a server without a sink: the
# game plays silently and says why.
NO_SINK_SAID='^keilo: no sound device, playing silently \(pulseaudio: the sound server has no sink[;)]'
no_sink_said() {
    retry 60 0.05 said "$NO_SINK_SAID" || fail "$1: the missing sink was not said: $(cat "$work/err")"
}
setup_sinkless_pulseaudio() { start_pulseaudio sinkless; }
game_sinkless_pulseaudio() {
    start_game
    no_sink_said "no sink"
}
setup_sinkless_pulseaudio_named() { start_pulseaudio sinkless; }
game_sinkless_pulseaudio_named() {
    start_game SDL_AUDIODRIVER=pulseaudio
    no_sink_said "no sink, PulseAudio named"
}
stop_setup() {
    [ -z "$server_pids" ] || kill -CONT "$server_pids" 2>/dev/null || true
    stop_pipewire_parts
    stop_sound_server
}

ENDS_SETUPS=(no_session_manager silent_remote stopped_pulseaudio sinkless_pulseaudio sinkless_pulseaudio_named)
ENDINGS=(TERM INT close menu)
for setup in "${ENDS_SETUPS[@]}"; do
    "setup_$setup"
    for how in "${ENDINGS[@]}"; do
        "game_$setup"
        ends_within_limit "$how" "$setup"
        [ -z "$server_pids" ] || kill -CONT "$server_pids"
    done
    stop_setup
done

# A hang is said once it has lasted the bound, naming the back end.
setup_no_session_manager
start_game
sleep 2.5
said '^keilo: the sound server has not answered for 2 s \(pipewire, opening the device\)' ||
    fail "no session manager: the hang was not said in 2.5 s"
# The session manager comes: the opening ends, and the sound is there.
start_pipewire_parts wireplumber
pipewire_plays
heard_again "the session manager started after the game"
ends_within_limit TERM "the session manager started after the game"
stop_setup

# --- Sound that comes back.

start_pipewire_parts pipewire wireplumber pipewire-pulse
pipewire_plays
start_game
heard_again "PipeWire, before its faults"
kill_pipewire_part pipewire
kill_pipewire_part wireplumber
kill_pipewire_part pipewire-pulse
sleep 1
start_pipewire_parts pipewire wireplumber pipewire-pulse
pipewire_plays
heard_again "PipeWire killed and started again while the stream was open"
ends_within_limit TERM "PipeWire killed and started again"

# The stream closes a second after the start without a key; the opening
# for the next cue then waits on the missing session manager.
start_game
sleep 1.5
kill_pipewire_part wireplumber
xdotool key p
sleep 2.5
said '^keilo: the sound server has not answered for 2 s \(pipewire, opening the device\)' ||
    fail "WirePlumber killed: the hang of the opening was not said"
start_pipewire_parts wireplumber
pipewire_plays anew
heard_again "WirePlumber killed while the stream was closed, and back"
ends_within_limit INT "WirePlumber killed and back"
stop_pipewire_parts

# The first sink comes only after the game's start, as a sound card plugged
# in: the retries set the back end up once it is there.
start_pulseaudio sinkless
start_game
no_sink_said "PulseAudio's first sink after the game's start"
pactl load-module module-null-sink sink_name="$sink" >/dev/null
pactl set-default-sink "$sink"
heard_again "PulseAudio's first sink loaded after the game's start"
ends_within_limit TERM "PulseAudio's first sink after the game's start"
stop_sound_server

# The last sink goes, a microphone staying, while the stream is open and
# while it is closed (a second after the start without a key): SDL's back
# end, which watches the microphone while it is up, is not up at the
# microphone's next change, and is set up again with the next sink.
before_sink_goes_open() { heard_again "PulseAudio with a microphone, before its sink went"; }
before_sink_goes_closed() { sleep 2; }
for stream in open closed; do
    place="PulseAudio's last sink unloaded, a microphone staying, the stream $stream"
    start_pulseaudio
    pactl load-module module-null-source source_name=keilo_mic >/dev/null
    start_game
    "before_sink_goes_$stream"
    pactl unload-module module-null-sink
    sleep 0.5
    pactl set-source-volume keilo_mic 50%
    xdotool key p
    sleep 1
    pactl set-source-volume keilo_mic 70%
    sleep 0.5
    kill -0 "$game_pid" 2>/dev/null || fail "$place, the microphone changed: the game ended"
    no_sink_said "$place"
    pactl load-module module-null-sink sink_name="$sink" >/dev/null
    pactl set-default-sink "$sink"
    heard_again "$place, and loaded again"
    ends_within_limit TERM "$place"
    stop_sound_server
done

start_pulseaudio
start_game
heard_again "PulseAudio, before its faults"
kill "$server_pids"
wait "$server_pids" 2>/dev/null || true
server_pids=""
xdotool key p
sleep 0.5
start_pulseaudio
heard_again "PulseAudio restarted"
# Beyond the first seconds of the new stream, in which a null sink asks for
# samples in bursts.
sleep 1
pactl unload-module module-null-sink
xdotool key p
sleep 0.5
pactl load-module module-null-sink sink_name="$sink" >/dev/null
pactl set-default-sink "$sink"
heard_again "PulseAudio's sink unloaded and loaded again"
ends_within_limit TERM "PulseAudio's faults"

# --- A stray SIGCONT: the bet cue's note, held up by a stopped server for
# 1.5 s while the game is sent a SIGCONT, plays whole when it continues.
start_game
# A cue first, and the time for the new stream to settle.
keys p
sleep 3
parec -d "$sink.monitor" --raw --format=s16le --rate=48000 --channels=1 --latency-msec=5 >"$work/heard.raw" &
recorder=$!
sleep 0.3
kill -STOP "$server_pids"
xdotool key p
sleep 0.5
kill -CONT "$game_pid"
sleep 1
kill -CONT "$server_pids"
sleep 1
stop_recording
python3 "$here/sound_runs.py" "$work/heard.raw" >"$work/runs"
# The null sink, continued, runs through the time it missed faster than the
# stream's short queue can follow, so that the note may come out in pieces:
# all of its 36.4 ms, and once.
awk '{ ms += $2 } END { exit !(ms >= 35 && ms <= 38) }' "$work/runs" ||
    fail "a stray SIGCONT: the held-up note was not played once and whole: $(tr '\n' ' ' <"$work/runs")"
echo "a stray SIGCONT: the held-up note played, all of it: $(tr '\n' ' ' <"$work/runs")"
ends_within_limit TERM "a stray SIGCONT"
stop_sound_server

# --- A frozen cgroup is an absence as a stop is: the rest of the win cue
# (ten notes of 40 ms), which ended long before the game was thawed, is
# dropped, not played 3 s late. Where no freezer cgroup can be made here,
# not tried.
freezer=/sys/fs/cgroup/freezer
start_pipewire_parts pipewire wireplumber pipewire-pulse
pipewire_plays
if [ -w "$freezer" ] && mkdir "$freezer/keilo-e2e-$$" 2>/dev/null; then
    start_game
    set_speed Right
    deal_until win
    await "the double-or-collect prompt" prompt_shown
    parec -d "$sink.monitor" --raw --format=s16le --rate=48000 --channels=1 --latency-msec=5 >"$work/heard.raw" &
    recorder=$!
    sleep 0.3
    echo "$game_pid" >"$freezer/keilo-e2e-$$/cgroup.procs"
    keys v
    sleep 0.1
    echo FROZEN >"$freezer/keilo-e2e-$$/freezer.state"
    sleep 3
    echo THAWED >"$freezer/keilo-e2e-$$/freezer.state"
    sleep 1
    stop_recording
    python3 "$here/sound_runs.py" "$work/heard.raw" >"$work/runs"
    # Whatever sounded before the freeze, within the cue's 0.4 s of the
    # first note; seconds later at most the buffers (5.3 ms each) that were
    # on their way to the server when the game froze, none of the notes
    # after (eight of them, 0.3 s).
    awk 'NR == 1 { first = $1 } $1 - first > 1000 { late += $2 } END { exit !(NR > 0 && late <= 12) }' "$work/runs" ||
        fail "a frozen cgroup: the win cue's notes after the freeze: $(tr '\n' ' ' <"$work/runs")"
    echo "a frozen cgroup: the rest of the cue dropped; heard: $(tr '\n' ' ' <"$work/runs")"
    ends_within_limit TERM "a frozen cgroup"
    rmdir "$freezer/keilo-e2e-$$"
else
    echo "a frozen cgroup: no freezer cgroup can be made here, not tried"
fi

# --- Every note whole on a starved core: the game and busy loops pinned to
# one core, ten bet cues (one 36 ms note each) keyed 0.3 s apart, each comes
# out in one piece. With four loops a note is whole only from a real-time
# audio thread, which the game makes where it may: not tried where this
# shell may not grant one.
starved_core=$(taskset -pc $$ | sed 's/.*: *//; s/.*[,-]//')
trap 'stop_busy_loops; stop_recording; stop_pipewire_parts; stop_sound_server; cleanup' EXIT
# Keys ten bet cues with `loops` busy loops on the game's core, and fails
# unless each note came out whole.
ten_whole_notes() {
    local loops=$1 place=$2 i
    start_busy_loops "$starved_core" "$loops"
    sleep 1
    record_monitor "$work/heard.raw"
    sleep 0.3
    for ((i = 0; i < 10; i++)); do
        xdotool key p
        sleep 0.3
    done
    sleep 0.3
    stop_recording
    stop_busy_loops
    python3 "$here/sound_runs.py" --notes "$work/heard.raw" >"$work/notes"
    awk '{ heard++; if ($2 > 1) cut++ } END { exit !(heard == 10 && cut == 0) }' "$work/notes" ||
        fail "$place: not ten whole notes (start, pieces): $(tr '\n' ' ' <"$work/notes")"
    echo "$place: ten notes, each whole"
}
for loops in 1 4; do
    if [ "$loops" -gt 1 ] && ! may_be_real_time; then
        echo "a starved core, $loops busy loops: no real-time thread may be had here, not tried"
        continue
    fi
    start_game taskset -c "$starved_core"
    keys p
    ten_whole_notes "$loops" "a starved core, $loops busy loops"
    ends_within_limit TERM "a starved core, $loops busy loops"
done

# --- Said, never silent, whatever the descriptor limit: the game started
# with descriptors 0-2 alone, whatever this script inherited. Below the
# limit at which a window opens, the sound is not reached.
start_with_limit() {
    (
        local fd
        for fd in /proc/"$BASHPID"/fd/*; do
            fd=${fd##*/}
            if [ "$fd" -gt 2 ]; then eval "exec $fd>&-"; fi
        done
        exec prlimit --nofile="$1" "$keilo" >"$work/out" 2>"$work/err"
    ) &
    game_pid=$!
}
window_or_end() {
    window=$(xdotool search --name '^Keilo$' 2>/dev/null | head -n 1) || true
    [ -n "$window" ] || ! kill -0 "$game_pid" 2>/dev/null
}
# A sanitizer build's limits are higher by the room its checks need. Below
# the limit at which the sound plays, SDL's back ends also leave behind what
# they had set up when descriptors ran out, and the leak check reports it:
# there a sanitizer build is not judged, the normal build is.
extra=$(sanitizer_descriptor_room "$keilo")
limits=(6 7 8 10 12 14 15 16 17 20)
if sanitizer_build "$keilo"; then
    limits=(17 20)
    echo "descriptor limits below 17: not checked in a sanitizer build"
fi
for limit in "${limits[@]}"; do
    limit=$((limit + extra))
    start_with_limit "$limit"
    retry 100 0.05 window_or_end || fail "descriptor limit $limit: neither a window nor an end in 5 s"
    if [ -z "$window" ]; then
        wait "$game_pid" || true
        game_pid=""
        grep -q '^keilo: cannot open a window: ' "$work/err" || fail "descriptor limit $limit: no window, and: $(cat "$work/err")"
        echo "descriptor limit $limit: no window"
        continue
    fi
    await_table_window
    # Beyond the time a device may take to start playing.
    sleep 3.5
    first=$(first_sound_while_playing 1)
    lines=$(grep -c '^keilo: .*sound' "$work/err" || true)
    [ "$first" != none ] || [ "$lines" -gt 0 ] || fail "descriptor limit $limit: no cue heard, and nothing said"
    [ "$first" = none ] || [ "$lines" -eq 0 ] || said 'opened but never played' ||
        fail "descriptor limit $limit: a cue heard, and yet: $(cat "$work/err")"
    ends_within_limit TERM "descriptor limit $limit"
    echo "descriptor limit $limit: first cue at $first ms; said: $(tr '\n' ' ' <"$work/err")"
done
stop_pipewire_parts

# --- The broker's real-time thread, as most players get it: the game may
# not make its audio thread real-time itself (CAP_SYS_NICE dropped,
# RLIMIT_RTPRIO 0), and asks the desktop's broker (rt_broker.sh) through
# SDL, which asks it only where the game has a session bus, as on every
# desktop. The thread that fills the device becomes round-robin at priority
# 1, below every real-time thread of the sound server's, nothing is said,
# and four busy loops on its core leave every note whole. With the broker
# stopped, what waits on it waits alone and every end stays at once: on
# PipeWire its client library's call while the device opens, on PulseAudio
# the game's own request. With no broker on the bus the game plays as
# before, said nothing.
unprivileged=(prlimit --rtprio=0 setpriv --bounding-set=-sys_nice)
# The class and priority of the game's audio thread; fails while it has none.
audio_thread_scheduling() {
    ps -L -o comm=,cls=,rtprio= -p "$game_pid" | awk '$1 == "SDLAudioP0" { print $2, $3; found = 1 } END { exit !found }'
}
audio_thread_is() { [ "$(audio_thread_scheduling)" = "$1" ]; }
start_broker_game() {
    start_game DBUS_SYSTEM_BUS_ADDRESS="$rt_bus" DBUS_SESSION_BUS_ADDRESS="$session_bus" "$@" "${unprivileged[@]}"
}
if rt_broker_available; then
    trap 'stop_busy_loops; stop_recording; stop_rt_broker; stop_pipewire_parts; stop_sound_server; cleanup' EXIT
    start_rt_broker
    start_pipewire_parts pipewire wireplumber pipewire-pulse
    pipewire_plays
    start_broker_game taskset -c "$starved_core"
    keys p
    retry 100 0.05 audio_thread_is "RR 1" ||
        fail "the broker: the audio thread is $(audio_thread_scheduling || echo missing), not RR 1; the broker: $(tail -n 3 "$work/rtkit.log")"
    server_lowest=$(for part in "${part_pids[@]}"; do ps -L -o rtprio= -p "$part"; done | awk '$1 != "-"' | sort -n | head -n 1 | tr -d ' ')
    [ -z "$server_lowest" ] || [ "$server_lowest" -gt 1 ] ||
        fail "the broker: a thread of the sound server's at real-time priority $server_lowest, not above the game's 1"
    audio_tid=$(ps -L -o tid=,comm= -p "$game_pid" | awk '$2 == "SDLAudioP0" { print $1 }')
    grep -q "thread $audio_tid of process $game_pid owned by '0' RT at priority 1\\." "$work/rtkit.log" ||
        fail "the broker: the audio thread made real-time, but not by the broker: $(tail -n 3 "$work/rtkit.log")"
    [ ! -s "$work/err" ] || fail "the broker: the game said: $(cat "$work/err")"
    echo "the broker: the audio thread round-robin at priority 1, the sound server's lowest real-time priority ${server_lowest:-none}"
    ten_whole_notes 4 "the broker, a starved core, 4 busy loops"
    ends_within_limit TERM "the broker, a starved core"

    kill -STOP "$rt_broker_pid"
    start_broker_game
    sleep 1
    ends_within_limit TERM "the broker stopped, on PipeWire"

    # The game's request waits on the stopped broker from its first call,
    # its queries 300 ms each: the end comes at the first, the window or
    # not.
    parts_runtime=$XDG_RUNTIME_DIR
    start_pulseaudio
    dbus-monitor --address "$rt_bus" "destination='org.freedesktop.RealtimeKit1'" >"$work/broker-calls" 2>&1 &
    helper_pids+=("$!")
    sleep 0.3
    env DBUS_SYSTEM_BUS_ADDRESS="$rt_bus" DBUS_SESSION_BUS_ADDRESS="$session_bus" SDL_AUDIODRIVER=pulseaudio \
        "${unprivileged[@]}" "$keilo" >"$work/out" 2>"$work/err" &
    game_pid=$!
    retry 250 0.02 grep -q 'destination=org.freedesktop.RealtimeKit1' "$work/broker-calls" ||
        fail "the broker stopped, on PulseAudio: the game never asked it"
    ends_within_limit TERM "the broker stopped, on PulseAudio, its request unanswered"
    stop_sound_server
    export XDG_RUNTIME_DIR=$parts_runtime

    kill -KILL "$rt_broker_pid"
    wait "$rt_broker_pid" 2>/dev/null || true
    rt_broker_pid=""
    start_broker_game
    keys p
    retry 100 0.05 audio_thread_scheduling >/dev/null || fail "no broker: no audio thread"
    # Long enough for the request to have failed.
    sleep 0.5
    [ "$(audio_thread_scheduling)" = "TS -" ] || fail "no broker: the audio thread is $(audio_thread_scheduling || echo gone)"
    first=$(first_sound_while_playing 1)
    [ "$first" != none ] || fail "no broker: no cue heard"
    [ ! -s "$work/err" ] || fail "no broker: the game said: $(cat "$work/err")"
    ends_within_limit TERM "no broker"
    stop_pipewire_parts
    stop_rt_broker
else
    echo "the broker: rtkit-daemon and polkitd are not installed, or this shell is not root with CAP_SYS_NICE, not tried"
fi

echo "desktop sound faults: all checks passed"
