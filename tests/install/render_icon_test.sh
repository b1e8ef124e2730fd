#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# render_icon: writes SIZE x SIZE RGBA PNG files, plain and maskable, and
# refuses a wrong command line with status 2 and no file.
set -uo pipefail
render_icon=$1
# shellcheck source=install_common.sh
. "$(dirname "$0")/install_common.sh"

for args in "16" "48" "256" "192 --maskable" "512 --maskable"; do
  read -r size flag <<<"$args"
  out="$scratch/icon-$size.png"
  if ! "$render_icon" "$size" "$out" ${flag:+"$flag"}; then
    fail "render_icon $args exited with $?"
    continue
  fi
  header=$(png_header "$out")
  expected="89504e470d0a1a0a $size $size 8 6"
  [ "$header" = "$expected" ] || fail "render_icon $args wrote '$header', not '$expected'"
done

for args in "" "48" "15 x.png" "1025 x.png" "48x x.png" "-48 x.png" "48 x.png --round" "48 x.png --maskable extra"; do
  # shellcheck disable=SC2086
  (cd "$scratch" && "$render_icon" $args 2>"$scratch/stderr")
  status=$?
  [ "$status" -eq 2 ] || fail "render_icon $args exited with $status, not 2"
  grep -q '^usage: render_icon' "$scratch/stderr" || fail "render_icon $args printed no usage"
  [ ! -e "$scratch/x.png" ] || fail "render_icon $args wrote a file"
done

"$render_icon" 48 "$scratch/no-such-directory/icon.png" 2>"$scratch/stderr"
status=$?
[ "$status" -eq 1 ] || fail "an unwritable path exited with $status, not 1"
grep -q 'cannot write' "$scratch/stderr" || fail "an unwritable path was not reported"

finish render_icon
