# SPDX-License-Identifier: GPL-2.0-or-later
# Shared by the desktop end-to-end scripts: a private Xvfb server, screenshots
# read as raw RGB, and the game's window found by its title.
# Sourced with SCREEN_W and SCREEN_H set; leaves DISPLAY pointing at the server.
# A script that starts other servers beside it adds their ids to helper_pids.

SKIP=77

# The games start with the standard descriptors and those a test opens for
# them, never with what a launcher left open to the test: a test that limits
# the game's descriptors counts on knowing every one it holds. The shell's
# own descriptor on the script stays open (it closes on exec). A subshell
# may call it again before it starts a game.
close_inherited_descriptors() {
    local path descriptor script
    script=$(realpath "$0")
    for path in "/proc/$BASHPID/fd"/*; do
        descriptor=${path##*/}
        if [ "$descriptor" -gt 2 ] && [ "$(readlink "$path")" != "$script" ]; then
            eval "exec $descriptor>&-"
        fi
    done
}
close_inherited_descriptors

work=$(mktemp -d)
xvfb_pid=""
game_pid=""
helper_pids=()

cleanup() {
    if [ -n "$game_pid" ] && kill -0 "$game_pid" 2>/dev/null; then kill -KILL "$game_pid" 2>/dev/null || true; fi
    local helper
    for helper in "${helper_pids[@]}"; do kill "$helper" 2>/dev/null || true; done
    if [ -n "$xvfb_pid" ]; then stop_xvfb; fi
    rm -rf "$work"
}
trap cleanup EXIT

# Fails the script, and shows what the game last wrote on stderr, so that a
# failure in CI says why.
fail() {
    echo "FAIL: $*" >&2
    if [ -s "$work/err" ]; then
        echo "The game's stderr:" >&2
        cat "$work/err" >&2
    fi
    exit 1
}

# Runs the command until it succeeds, at most `tries` times, `pause` seconds
# apart; fails (status 1) when it never does.
retry() {
    local tries=$1 pause=$2 try
    shift 2
    for ((try = 1; ; try++)); do
        "$@" && return 0
        [ "$try" -lt "$tries" ] || return 1
        sleep "$pause"
    done
}

# Takes a shot and asks whether the predicate (a command) holds for it.
shot_shows() { shoot && "$@"; }

require_tools() {
    local tool
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "SKIP: $tool is not installed"
            exit "$SKIP"
        fi
    done
}

# Xvfb picks a free display number itself and reports it. SCREEN_DEPTH, if
# set, is the screen's colour depth in bits; 24 without it. The server does
# not reset when its last client leaves: one that connects during a reset is
# refused, as a game starting could be while a search for its window ends.
start_xvfb() {
    rm -f "$work/display"
    Xvfb -displayfd 3 -noreset -screen 0 "${SCREEN_W}x${SCREEN_H}x${SCREEN_DEPTH:-24}" -nolisten tcp \
        3>"$work/display" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    retry 100 0.05 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    export DISPLAY=":$(tr -d '\n' <"$work/display")"
    unset WAYLAND_DISPLAY
}

stop_xvfb() {
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
}

# Starts openbox on the server and waits until it names its check window on
# the root window, which is where the game looks, as it starts, for a window
# manager to grant its full screen; sets wm_pid. stop_window_manager ends it.
window_manager_runs() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
start_window_manager() {
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
    wm_pid=$!
    helper_pids+=("$wm_pid")
    retry 100 0.05 window_manager_runs || fail "openbox did not start: $(cat "$work/openbox.log")"
}
stop_window_manager() {
    kill "$wm_pid" 2>/dev/null || true
    wait "$wm_pid" 2>/dev/null || true
}

# Sets window to the id of the window titled Keilo, once it is mapped, for
# up to ten seconds. The search is repeated here every 20 ms: xdotool's own
# --sync looks again only every half second.
window_mapped() {
    window=$(xdotool search --onlyvisible --name '^Keilo$' 2>/dev/null | head -n 1) || true
    [ -n "$window" ]
}
find_window() {
    retry 500 0.02 window_mapped || fail "no window titled Keilo appeared"
}

# Sets win_x, win_y, win_w, win_h from the window's geometry.
read_geometry() {
    local info
    info=$(xwininfo -id "$window")
    win_x=$(sed -n 's/.*Absolute upper-left X: *\(-\?[0-9]*\).*/\1/p' <<<"$info")
    win_y=$(sed -n 's/.*Absolute upper-left Y: *\(-\?[0-9]*\).*/\1/p' <<<"$info")
    win_w=$(sed -n 's/.*Width: *\([0-9]*\).*/\1/p' <<<"$info")
    win_h=$(sed -n 's/.*Height: *\([0-9]*\).*/\1/p' <<<"$info")
}

shoot() {
    import -window root -depth 8 "rgb:$work/shot.rgb"
}

# The colour of screen pixel (x, y) of the last shot as rrggbb.
rgb_at() {
    od -An -v -tx1 -j $((($2 * SCREEN_W + $1) * 3)) -N 3 "$work/shot.rgb" | tr -d ' \n'
}

# How many pixels of the rectangle (x, y, w, h) of the last shot are rrggbb.
# (For text, text_pixels names the cells instead.)
# The rows are read in one pass, a line of bytes each.
count_color() {
    local x=$1 y=$2 w=$3 h=$4 color=$5
    od -An -v -tx1 -w$((SCREEN_W * 3)) -j $((y * SCREEN_W * 3)) -N $((h * SCREEN_W * 3)) "$work/shot.rgb" |
        awk -v first=$((3 * x + 1)) -v last=$((3 * (x + w))) -v color="$color" '
            { for (i = first; i < last; i += 3) if ($i $(i + 1) $(i + 2) == color) n++ }
            END { print n + 0 }'
}

# How many pixels of `length` text cells from (row, column) of the picture
# are rrggbb, in the last shot: the picture stands at (pic_x, pic_y) on the
# screen, scaled by `scale`.
text_pixels() {
    local row=$1 column=$2 length=$3 color=$4
    count_color $((pic_x + 8 * (column - 1) * scale)) $((pic_y + 16 * (row - 1) * scale)) \
        $((8 * length * scale)) $((16 * scale)) "$color"
}

game_ended() { ! kill -0 "$game_pid" 2>/dev/null; }

# Whether the game $1 is a sanitizer build. grep reads the whole list: with
# -q it leaves at the first match, and ldd, cut off, fails the pipeline now
# and then.
sanitizer_build() { ldd "$1" | grep libasan >/dev/null; }
# The descriptors a sanitizer build of the game $1 needs beyond a normal
# build's under a descriptor limit: its type checks open a pipe of their own
# beside the game's, and report objects as undefined where they find no room
# for it. Each thread checks with a pipe of its own, and the game's three
# threads (the signal wake's watch and the sound device's two) may end, and
# be checked, at the same moment: a pipe for each. None for a normal build.
sanitizer_descriptor_room() { if sanitizer_build "$1"; then echo 6; else echo 0; fi; }

# SDL's disk sound device starts its file anew at each opening, and the game
# opens its device again after each silence: the game is given the pipe
# $work/track.fifo for its file, which collects every opening in turn into
# $work/track.raw. The silences between openings are left out; the notes of
# each cue keep their places. stop_track_collector waits for the last of it.
start_track_collector() {
    rm -f "$work/track.fifo" "$work/track.raw"
    mkfifo "$work/track.fifo"
    cat "$work/track.fifo" >"$work/track.raw" &
    collector_pid=$!
    exec 3>"$work/track.fifo"
}
stop_track_collector() {
    exec 3>&-
    wait "$collector_pid"
}

# Waits for the game to end, up to $2 seconds (default 1); sets status.
await_end() {
    local what=$1
    retry $((${2:-1} * 100)) 0.01 game_ended || fail "the game was still running ${2:-1} s after $what"
    status=0
    wait "$game_pid" || status=$?
    game_pid=""
}

# On the exit screen: presses a key every tenth of a second until the game
# ends (the screen takes keys only after its pause); sets status.
ended_on_a_key() { game_ended || { xdotool key space && false; }; }
end_exit_screen() {
    retry 105 0.1 ended_on_a_key || fail "the exit screen did not end on a key"
    await_end "the last key"
}
