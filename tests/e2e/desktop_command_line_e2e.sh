#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The desktop game's command line: --help and --version answer without a
# display; a wrong argument is one line on stderr, status 2 and no window;
# --scale N opens the window at N times 640x480 and, without it, the window
# fits the screen with room for its frame; --fullscreen fills the screen
# (under openbox, where it is installed).
# Usage: desktop_command_line_e2e.sh KEILO VERSION
set -euo pipefail

# shellcheck source=xvfb_common.sh
. "$(dirname "$0")/xvfb_common.sh"
keilo=$1
version=$2

require_tools Xvfb xdotool xwininfo xprop timeout

# Answered without a display at all.
for option in --help -h; do
    status=0
    env -u DISPLAY -u WAYLAND_DISPLAY timeout 10 "$keilo" "$option" >"$work/out" 2>"$work/err" || status=$?
    [ "$status" -eq 0 ] || fail "$option: exit status $status, expected 0"
    [ ! -s "$work/err" ] || fail "$option wrote to stderr: $(cat "$work/err")"
    grep -q '^Usage: keilo ' "$work/out" || fail "$option printed no usage: $(cat "$work/out")"
    grep -q 'man 6 keilo' "$work/out" || fail "$option does not point to the manual"
done
status=0
env -u DISPLAY -u WAYLAND_DISPLAY timeout 10 "$keilo" --version >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 0 ] || fail "--version: exit status $status, expected 0"
[ "$(cat "$work/out")" = "keilo $version" ] || fail "--version printed '$(cat "$work/out")', not 'keilo $version'"
[ ! -s "$work/err" ] || fail "--version wrote to stderr: $(cat "$work/err")"

SCREEN_W=1920
SCREEN_H=1080
start_xvfb

# Wrong arguments, with a display to open a window on: none appears.
for arguments in "--bogus" "--scale 0" "--scale 9" "--scale" "--scale=x" "--help --bogus" "--version --scale 0" \
    "--fullscreen extra"; do
    status=0
    # shellcheck disable=SC2086
    timeout 10 "$keilo" $arguments >"$work/out" 2>"$work/err" || status=$?
    [ "$status" -eq 2 ] || fail "'$arguments': exit status $status, expected 2"
    [ "$(wc -l <"$work/err")" -eq 1 ] || fail "'$arguments': expected one line on stderr, got: $(cat "$work/err")"
    grep -q "keilo: .*'keilo --help'" "$work/err" || fail "'$arguments': the error does not point to --help: $(cat "$work/err")"
    [ ! -s "$work/out" ] || fail "'$arguments' wrote to stdout: $(cat "$work/out")"
    [ -z "$(xdotool search --name '^Keilo$' 2>/dev/null || true)" ] || fail "'$arguments' opened a window"
done
grep -q "'extra'" "$work/err" || fail "the error does not name the wrong argument: $(cat "$work/err")"

# An argument that holds a newline or a terminal's escape is named quoted, on
# one line of printable characters.
for argument in $'bad\nline' $'\e[31mred' $'--scale=\r2'; do
    status=0
    timeout 10 "$keilo" "$argument" >"$work/out" 2>"$work/err" || status=$?
    shown=$(printf '%q' "$argument")
    [ "$status" -eq 2 ] || fail "$shown: exit status $status, expected 2"
    [ "$(wc -l <"$work/err")" -eq 1 ] || fail "$shown: expected one line on stderr, got: $(cat -A "$work/err")"
    ! LC_ALL=C grep -q '[^[:print:]]' "$work/err" || fail "$shown: the error line holds unprintable bytes: $(cat -A "$work/err")"
    echo "$shown: $(cat "$work/err")"
done

# Waits up to 2.5 s for the window to be WxH; fails naming $2 otherwise.
await_window_size() {
    local tries=0
    until read_geometry && [ "${win_w}x${win_h}" = "$1" ]; do
        tries=$((tries + 1))
        [ "$tries" -le 50 ] || fail "$2: window ${win_w}x${win_h}, expected $1"
        sleep 0.05
    done
}

# Starts the game with the arguments after the first, expects its window at
# the size the first names, and ends it.
expect_window() {
    local size=$1
    shift
    SDL_AUDIODRIVER=dummy "$keilo" "$@" >"$work/out" 2>"$work/err" &
    game_pid=$!
    find_window
    await_window_size "$size" "'keilo $*' on ${SCREEN_W}x${SCREEN_H}"
    kill -TERM "$game_pid"
    await_end "SIGTERM" 5
}

# On 1920x1080 the largest scale with room for a frame is 2; a given scale
# is kept even where it does not fit.
for case in ":1280x960" "--scale 1:640x480" "--scale=3:1920x1440" "--scale 2:1280x960"; do
    # shellcheck disable=SC2086
    expect_window "${case#*:}" ${case%%:*}
done

# A 4K screen: 4x; a screen a little smaller than 2x with its frame: 1x.
for screen in 3840x2160:2560x1920 1300x1000:640x480; do
    stop_xvfb
    SCREEN_W=${screen%%x*}
    SCREEN_H=${screen%%:*}
    SCREEN_H=${SCREEN_H#*x}
    start_xvfb
    expect_window "${screen#*:}"
done

if command -v openbox >/dev/null 2>&1; then
    start_window_manager
    expect_window "${SCREEN_W}x${SCREEN_H}" --fullscreen
    # Where the window manager grants the full screen, a scale that does not
    # fit the screen is kept for the window that F11 goes back to.
    SDL_AUDIODRIVER=dummy "$keilo" --fullscreen --scale 3 >"$work/out" 2>"$work/err" &
    game_pid=$!
    find_window
    await_window_size "${SCREEN_W}x${SCREEN_H}" "'keilo --fullscreen --scale 3' under a window manager"
    xdotool windowactivate --sync "$window"
    xdotool key F11
    await_window_size 1920x1440 "F11 after 'keilo --fullscreen --scale 3' under a window manager"
    kill -TERM "$game_pid"
    await_end "SIGTERM" 5
    stop_window_manager
else
    echo "openbox is not installed: --fullscreen is left out"
fi
echo "command line: all checks passed"
