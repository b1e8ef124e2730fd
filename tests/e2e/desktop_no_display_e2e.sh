#!/usr/bin/env bash
# Without a display the desktop game says why in one line and fails, instead
# of running without a window.
# Usage: desktop_no_display_e2e.sh KEILO
set -euo pipefail

keilo=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# No display at all, and a display that nothing serves.
for display in "" ":31999"; do
    status=0
    if [ -z "$display" ]; then
        env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout 10 "$keilo" >"$work/out" 2>"$work/err" || status=$?
    else
        env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY="$display" timeout 10 "$keilo" >"$work/out" 2>"$work/err" ||
            status=$?
    fi
    what="DISPLAY='$display'"
    [ "$status" -eq 1 ] || fail "$what: exit status $status, expected 1"
    [ "$(wc -l <"$work/err")" -eq 1 ] || fail "$what: expected one line on stderr, got: $(cat "$work/err")"
    grep -q '^keilo: cannot open a window: .' "$work/err" || fail "$what: unexpected message: $(cat "$work/err")"
    [ ! -s "$work/out" ] || fail "$what: wrote to stdout: $(cat "$work/out")"
    echo "$what: $(cat "$work/err")"
done
echo "no display: all checks passed"
