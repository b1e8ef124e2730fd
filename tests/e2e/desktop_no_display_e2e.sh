#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Without a display the desktop game says why in one line and fails, instead
# of running without a window; so it does when the video driver asked for is
# not there, or Wayland is asked for without the directory of its sockets.
# Usage: desktop_no_display_e2e.sh KEILO
set -euo pipefail

keilo=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Each case: what, the line's pattern after "keilo: cannot open a window: ",
# and the arguments of env that make the surroundings.
CASES=(
    "no display at all|.|-u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER"
    "a display that nothing serves|cannot reach display :31999 (.*)|-u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=:31999"
    "a video driver that SDL lacks|the video driver 'garbage' (SDL_VIDEODRIVER) is not available; this SDL has .*x11|-u WAYLAND_DISPLAY DISPLAY=:31999 SDL_VIDEODRIVER=garbage"
    "Wayland without XDG_RUNTIME_DIR|no Wayland display (XDG_RUNTIME_DIR is not set)|-u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR DISPLAY=:31999 SDL_VIDEODRIVER=wayland"
    "Wayland without a compositor|cannot reach Wayland display keilo-none (.*)|WAYLAND_DISPLAY=keilo-none XDG_RUNTIME_DIR=$work DISPLAY=:31999 SDL_VIDEODRIVER=wayland"
)
for case in "${CASES[@]}"; do
    IFS='|' read -r what pattern environment <<<"$case"
    status=0
    # shellcheck disable=SC2086
    env $environment timeout 10 "$keilo" >"$work/out" 2>"$work/err" || status=$?
    [ "$status" -eq 1 ] || fail "$what: exit status $status, expected 1; stderr: $(cat "$work/err")"
    [ "$(wc -l <"$work/err")" -eq 1 ] || fail "$what: expected one line on stderr, got: $(cat "$work/err")"
    grep -q "^keilo: cannot open a window: $pattern" "$work/err" || fail "$what: unexpected message: $(cat "$work/err")"
    [ ! -s "$work/out" ] || fail "$what: wrote to stdout: $(cat "$work/out")"
    echo "$what: $(cat "$work/err")"
done
echo "no display: all checks passed"
