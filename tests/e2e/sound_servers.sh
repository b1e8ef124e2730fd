# SPDX-License-Identifier: GPL-2.0-or-later
# Desktop sound servers started headless for the game, each under a runtime
# directory of its own in $work, with a null sink for a sound card:
#   start_pulseaudio   PulseAudio alone; `start_pulseaudio sinkless` without
#                      the null sink, as a server without a sound card
#   start_pipewire     PipeWire with WirePlumber and its PulseAudio server,
#                      under a session bus of their own (dbus-run-session)
# Each exports XDG_RUNTIME_DIR for the programs started afterwards, sets
# server_pids (every process of the server, for their CPU) and sink (the
# null sink; its monitor is "$sink.monitor"). stop_sound_server ends them.
# Sourced after xvfb_common.sh. Neither needs a user session: both run as
# root too, as CI runs.

server_pids=""
server_wrapper=""
sink=keilo_null

# Whether the server can run here at all (its programs are installed).
pulseaudio_available() { command -v pulseaudio >/dev/null && command -v pactl >/dev/null; }
pipewire_available() {
    command -v pipewire >/dev/null && command -v pw-cli >/dev/null && command -v wireplumber >/dev/null &&
        command -v pipewire-pulse >/dev/null && command -v dbus-run-session >/dev/null && command -v pactl >/dev/null
}

# Whether this shell may give a process a real-time priority.
may_be_real_time() { [ "$(id -u)" -eq 0 ] || [ "$(ulimit -r)" = unlimited ] || [ "$(ulimit -r)" -ge 1 ]; }

# Records the null sink's monitor into FILE (signed 16-bit mono at 48 kHz)
# in the background; recorder is its pid. At a real-time priority where it
# may be had: a recorder that waits for its turn on a loaded machine loses
# samples, which would count as gaps in what the server played.
record_monitor() {
    local run=()
    may_be_real_time && run=(chrt -f 50)
    "${run[@]}" parec -d "$sink.monitor" --raw --format=s16le --rate=48000 --channels=1 --latency-msec=5 >"$1" &
    recorder=$!
}

# Busy loops pinned to one core beside a game that shares it:
#   start_busy_loops CORE COUNT    stop_busy_loops
busy_loops=()
start_busy_loops() {
    local i
    for ((i = 0; i < $2; i++)); do
        taskset -c "$1" sh -c 'while :; do :; done' &
        busy_loops+=("$!")
    done
}
stop_busy_loops() {
    local pid
    for pid in "${busy_loops[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${busy_loops[@]}"; do wait "$pid" 2>/dev/null || true; done
    busy_loops=()
}

# The same folder for a server started again, as a desktop's is: the game
# keeps the path it was started with. A client of the last server still
# ending may make its files again between the removal and the new folder.
new_runtime_dir() {
    export XDG_RUNTIME_DIR=$work/runtime-$1
    rm -rf "$XDG_RUNTIME_DIR"
    mkdir -p "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    unset PULSE_SERVER PIPEWIRE_REMOTE PIPEWIRE_RUNTIME_DIR
}

# The PipeWire daemon, and the PulseAudio server, answer on their sockets:
# a socket's file alone may be one that a killed server left behind, or one
# not yet listening.
pipewire_answers() { timeout 5 pw-cli info 0 >/dev/null 2>&1; }
pulse_answers() { pactl info >/dev/null 2>&1; }
# The server answers on its PulseAudio socket, and its null sink stands
# ready as the default.
sink_ready() { pactl list short sinks 2>/dev/null | grep -q "	$sink	"; }

start_pulseaudio() {
    local modules=(--load="module-null-sink sink_name=$sink")
    [ "${1:-}" != sinkless ] || modules=()
    new_runtime_dir pulseaudio
    # Without a user session bus: no D-Bus module, no idle exit.
    pulseaudio -n "${modules[@]}" --load=module-native-protocol-unix \
        --exit-idle-time=-1 --daemonize=no --log-level=info --log-target=file:"$work/pulseaudio.log" &
    server_pids=$!
    server_wrapper=""
    if [ "${1:-}" = sinkless ]; then
        retry 200 0.05 pulse_answers || fail "PulseAudio did not start: $(tail -n 5 "$work/pulseaudio.log")"
        return
    fi
    retry 200 0.05 sink_ready || fail "PulseAudio did not start: $(tail -n 5 "$work/pulseaudio.log")"
    pactl set-default-sink "$sink"
}

start_pipewire() {
    new_runtime_dir pipewire
    rm -f "$work/pipewire.pids"
    # The bus ends with the shell, and the shell ends the servers on TERM.
    dbus-run-session -- bash -c '
        pipewire & a=$!
        until pw-cli info 0 >/dev/null 2>&1; do sleep 0.02; done
        wireplumber & b=$!
        pipewire-pulse & c=$!
        trap "kill $a $b $c; wait; exit 0" TERM
        echo "$$ $a $b $c" >"$0"
        wait' "$work/pipewire.pids" >"$work/pipewire.log" 2>&1 &
    server_wrapper=$!
    retry 200 0.05 test -s "$work/pipewire.pids" || fail "PipeWire did not start: $(tail -n 5 "$work/pipewire.log")"
    retry 200 0.05 pulse_answers ||
        fail "PipeWire's PulseAudio server did not start: $(tail -n 5 "$work/pipewire.log")"
    pactl load-module module-null-sink sink_name="$sink" >/dev/null
    retry 200 0.05 sink_ready || fail "PipeWire made no null sink: $(tail -n 5 "$work/pipewire.log")"
    pactl set-default-sink "$sink"
    read -r _ server_pids <"$work/pipewire.pids"
}

stop_sound_server() {
    if [ -n "$server_wrapper" ]; then
        local shell_pid
        read -r shell_pid _ <"$work/pipewire.pids"
        kill "$shell_pid" 2>/dev/null || true
        wait "$server_wrapper" 2>/dev/null || true
    elif [ -n "$server_pids" ]; then
        # shellcheck disable=SC2086
        kill $server_pids 2>/dev/null || true
        wait $server_pids 2>/dev/null || true
    fi
    server_pids=""
    server_wrapper=""
}

# PipeWire in its three parts, each a process of its own under a session
# bus of the test's own, so that a case can stop, kill or start each alone:
#   start_pipewire_parts PART...   pipewire, wireplumber, pipewire-pulse
#   kill_pipewire_part PART [SIGNAL]
#   pipewire_plays [anew]          once every part runs: the null sink as
#                                  the default, made if missing, or anew
# stop_pipewire_parts ends them all.
declare -A part_pids=()
session_bus=""
session_bus_pid=""

# A session bus of the test's own, as every desktop has: sets session_bus
# (its address) and session_bus_pid.
start_session_bus() {
    local line
    line=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 | tr '\n' ' ')
    read -r session_bus session_bus_pid <<<"$line"
    helper_pids+=("$session_bus_pid")
}

start_pipewire_parts() {
    if [ -z "$session_bus" ]; then
        new_runtime_dir pipewire-parts
        start_session_bus
    fi
    local part
    for part in "$@"; do
        DBUS_SESSION_BUS_ADDRESS=$session_bus "$part" >>"$work/$part.log" 2>&1 &
        part_pids[$part]=$!
        helper_pids+=("$!")
        # WirePlumber and the PulseAudio server connect to the daemon once it
        # answers.
        if [ "$part" = pipewire ]; then
            retry 200 0.02 pipewire_answers || fail "PipeWire did not start: $(tail -n 5 "$work/pipewire.log")"
        fi
    done
}

kill_pipewire_part() {
    local part=$1 signal=${2:-KILL}
    [ -n "${part_pids[$part]:-}" ] || return 0
    kill -s "$signal" "${part_pids[$part]}" 2>/dev/null || true
    if [ "$signal" = KILL ] || [ "$signal" = TERM ]; then
        wait "${part_pids[$part]}" 2>/dev/null || true
        unset "part_pids[$part]"
    fi
}

pipewire_plays() {
    retry 200 0.05 pulse_answers || fail "PipeWire's PulseAudio server did not start"
    # On a desktop the session manager makes the sinks of the sound cards
    # itself, anew at each start, and links the streams waiting for one
    # when they come: the null sink stands in for them.
    if [ "${1:-}" = anew ] && sink_ready; then pactl unload-module module-null-sink; fi
    if ! sink_ready; then pactl load-module module-null-sink sink_name="$sink" >/dev/null; fi
    retry 200 0.05 sink_ready || fail "PipeWire made no null sink: $(tail -n 5 "$work/pipewire.log")"
    pactl set-default-sink "$sink"
}

stop_pipewire_parts() {
    local part
    for part in pipewire-pulse wireplumber pipewire; do kill_pipewire_part "$part" TERM; done
    [ -z "$session_bus_pid" ] || kill "$session_bus_pid" 2>/dev/null || true
    session_bus=""
    session_bus_pid=""
}
