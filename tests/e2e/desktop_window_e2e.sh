#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The desktop game under Xvfb: the table in its window at two scales, the
# window's close button, SIGTERM, SIGINT and SIGHUP, and leaving through the menu with
# the exit text echoed to the terminal.
# Usage: desktop_window_e2e.sh KEILO CLOSE_WINDOW
set -euo pipefail

keilo=$1
close_window=$2
SCREEN_W=1400
SCREEN_H=1100
# shellcheck source=xvfb_common.sh
. "$(dirname "$0")/xvfb_common.sh"

require_tools Xvfb xdotool xwininfo xprop import od timeout
start_xvfb

start_game() {
    "$keilo" >"$work/out" 2>"$work/err" &
    game_pid=$!
    find_window
}

# The picture's scale and top left corner on the screen, from the window's
# size: the largest whole-number scale that fits, centred.
place_picture() {
    read_geometry
    scale=$((win_w / 640 < win_h / 480 ? win_w / 640 : win_h / 480))
    [ "$scale" -ge 1 ] || fail "window ${win_w}x${win_h} is smaller than the picture"
    pic_x=$((win_x + (win_w - 640 * scale) / 2))
    pic_y=$((win_y + (win_h - 480 * scale) / 2))
}

# The colour of picture pixel (x, y): the middle of its scaled block.
picture_rgb() {
    rgb_at $((pic_x + $1 * scale + scale / 2)) $((pic_y + $2 * scale + scale / 2))
}

expect_picture_rgb() {
    local what=$1 x=$2 y=$3 want=$4 got
    got=$(picture_rgb "$x" "$y")
    [ "$got" = "$want" ] || fail "$what at picture ($x, $y), scale $scale: #$got, expected #$want"
}

# Shoots until the felt shows where the picture should now be.
felt_in_picture() { [ "$(picture_rgb 300 120)" = "00aa00" ]; }
await_table() {
    place_picture
    retry 50 0.1 shot_shows felt_in_picture || fail "no table picture at scale $scale in the ${win_w}x${win_h} window"
}

window_is() { read_geometry && [ "${win_w}x${win_h}" = "$1" ]; }

# The table's white frame and felt, and the yellow money figure "20" after
# RAHAT: (text row 22, columns 13-14). Sets yellow to its yellow pixel count.
check_table() {
    expect_picture_rgb "felt frame, top" 300 3 ffffff
    expect_picture_rgb "felt frame, left" 3 120 ffffff
    expect_picture_rgb "felt" 300 120 00aa00
    expect_picture_rgb "felt, bottom right" 619 239 00aa00
    expect_picture_rgb "status panel" 100 440 000000
    yellow=$(text_pixels 22 13 2 ffff55)
    [ "$yellow" -gt 0 ] || fail "no yellow #FFFF55 in the money figure at scale $scale"
}

# The window the game opens: a whole-number scale of the picture.
start_game
await_table
[ $((win_w % 640)) -eq 0 ] && [ $((win_h % 480)) -eq 0 ] && [ $((win_w * 3)) -eq $((win_h * 4)) ] ||
    fail "the game opened a ${win_w}x${win_h} window, not a whole-number scale of 640x480"
check_table
yellow_first=$yellow
scale_first=$scale

# A window of another shape: scale 1 in a black border.
xdotool windowsize --sync "$window" 1000 700
await_table
[ "$scale" -eq 1 ] || fail "expected scale 1 in a 1000x700 window, got $scale"
check_table
[ $((yellow * scale_first * scale_first)) -eq "$yellow_first" ] ||
    fail "money figure: $yellow_first yellow pixels at scale $scale_first, $yellow at scale 1"
for spot in "$((win_x + 90)) $((win_y + 350))" "$((win_x + 500)) $((win_y + 50))" \
    "$((win_x + 910)) $((win_y + 650))"; do
    # shellcheck disable=SC2086
    [ "$(rgb_at $spot)" = "000000" ] || fail "border at $spot is #$(rgb_at $spot), expected black"
done

# The window's close button ends the game at once, successfully.
"$close_window" "$window"
await_end "the window was closed"
[ "$status" -eq 0 ] || fail "closing the window: exit status $status, expected 0"

# SIGTERM, SIGINT and SIGHUP (the terminal closed) end it at once, with the
# status of a program ended by that signal.
for signal in TERM:143 INT:130 HUP:129; do
    start_game
    await_table
    kill -s "${signal%%:*}" "$game_pid"
    await_end "SIG${signal%%:*}"
    [ "$status" -eq "${signal##*:}" ] || fail "SIG${signal%%:*}: exit status $status, expected ${signal##*:}"
done

# Keys typed into the window: Esc opens the menu, Up wraps round to its last
# item, the exit, and Enter chooses it. The exit screen waits for a key.
start_game
await_table
xdotool windowfocus --sync "$window"
for key in Escape Up Return; do
    xdotool key "$key"
    sleep 0.3
done
end_exit_screen
[ "$status" -eq 0 ] || fail "leaving through the menu: exit status $status, expected 0"
grep -qx "Kiitos kun pelasit !" "$work/out" || fail "exit text not echoed; stdout was: $(cat "$work/out")"
grep -q "Keilo-kehittäjät" "$work/out" || fail "exit text not echoed as UTF-8; stdout was: $(cat "$work/out")"

# F11 and Alt+Enter switch to the full screen and back. Full screen needs a
# window manager; without openbox this part is left out.
if command -v openbox >/dev/null 2>&1; then
    start_window_manager
    start_game
    await_table
    windowed="${win_w}x${win_h}"
    for key in F11 alt+Return; do
        xdotool windowactivate --sync "$window"
        xdotool key "$key"
        retry 50 0.05 window_is "${SCREEN_W}x${SCREEN_H}" ||
            fail "$key did not switch to the full screen (window ${win_w}x${win_h})"
        await_table
        check_table
        xdotool key "$key"
        retry 50 0.05 window_is "$windowed" || fail "$key did not switch back to the ${windowed} window (${win_w}x${win_h})"
    done
    "$close_window" "$window"
    await_end "the window was closed"
    [ "$status" -eq 0 ] || fail "closing the window under a window manager: exit status $status, expected 0"
    stop_window_manager
else
    echo "desktop window: openbox not installed, full screen not checked"
fi

echo "desktop window: all checks passed"
