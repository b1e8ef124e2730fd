#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The menu in the real window: ESC opens it over the table (its yellow band),
# ESC closes it and the picture is exactly what it was; the exit item leads to
# the text screen, and a key then ends the game successfully.
# Usage: desktop_menu_e2e.sh KEILO
set -euo pipefail

keilo=$1
SCREEN_W=1400
SCREEN_H=1100
# shellcheck source=xvfb_common.sh
. "$(dirname "$0")/xvfb_common.sh"

require_tools Xvfb xdotool xwininfo import convert od timeout md5sum
start_xvfb

SDL_AUDIODRIVER=dummy "$keilo" >"$work/out" 2>"$work/err" &
game_pid=$!
find_window
read_geometry
scale=$((win_w / 640 < win_h / 480 ? win_w / 640 : win_h / 480))
pic_x=$((win_x + (win_w - 640 * scale) / 2))
pic_y=$((win_y + (win_h - 480 * scale) / 2))

picture_rgb() {
    rgb_at $((pic_x + $1 * scale + scale / 2)) $((pic_y + $2 * scale + scale / 2))
}

# Shoots until picture pixel (x, y) has the colour, for up to two seconds.
picture_is() { [ "$(picture_rgb "$1" "$2")" = "$3" ]; }
await_rgb() {
    local what=$1 x=$2 y=$3 want=$4
    retry 40 0.05 shot_shows picture_is "$x" "$y" "$want" ||
        fail "$what: picture ($x, $y) is #$(picture_rgb "$x" "$y"), expected #$want"
}

# A checksum of the whole picture in the last shot.
picture_sum() {
    convert -size "${SCREEN_W}x${SCREEN_H}" -depth 8 "rgb:$work/shot.rgb" \
        -crop "$((640 * scale))x$((480 * scale))+${pic_x}+${pic_y}" -depth 8 rgb:- | md5sum
}

await_rgb "the table" 300 120 00aa00
# The panels are drawn by the first pass of the turn loop.
await_rgb "the money figure" 104 343 ffff55
before=$(picture_sum)

xdotool windowfocus --sync "$window"
xdotool key Escape
await_rgb "the menu's yellow band" 152 102 ffff55
for spot in "150 100" "155 250" "445 250" "300 395" "450 400"; do
    # shellcheck disable=SC2086
    [ "$(picture_rgb $spot)" = "ffff55" ] || fail "menu band at ($spot) is #$(picture_rgb $spot)"
done
for spot in "156 250" "300 106" "444 394"; do
    # shellcheck disable=SC2086
    [ "$(picture_rgb $spot)" = "000000" ] || fail "inside of the menu at ($spot) is #$(picture_rgb $spot)"
done

xdotool key Escape
await_rgb "the table after the menu" 300 120 00aa00
[ "$(picture_sum)" = "$before" ] || fail "the picture after closing the menu differs from the one before"

# Up from the first item wraps round to the exit item.
xdotool key Escape
await_rgb "the menu again" 152 102 ffff55
xdotool key Up
xdotool key Return
await_rgb "the exit text screen" 300 120 000000
grey=$(text_pixels 1 1 35 aaaaaa)
[ "$grey" -gt 0 ] || fail "no light grey text in the first row of the exit screen"

end_exit_screen
[ "$status" -eq 0 ] || fail "leaving through the exit screen: exit status $status, expected 0"
echo "desktop menu: all checks passed"
