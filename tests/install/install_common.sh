# SPDX-License-Identifier: GPL-2.0-or-later
# shellcheck shell=bash
# Shared by the installation tests: a scratch directory removed at the end,
# failures counted rather than fatal, the checkers a test needs, and the
# header of a PNG file.

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Skips the test (exit 77) unless every tool named is installed.
require_tools() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "SKIP: $tool is not installed"
      exit 77
    fi
  done
}

# Ends the test: passed with the message, or failed.
finish() {
  [ "$failures" -eq 0 ] && echo "$1: all checks pass"
  exit $((failures > 0))
}

# A PNG file's signature, then its IHDR width, height, bit depth and colour
# type: for an RGBA image of 48x48, "89504e470d0a1a0a 48 48 8 6".
png_header() {
  od -An -tx1 -j0 -N8 "$1" | tr -d ' \n'
  echo -n " $(od -An -tu4 --endian=big -j16 -N8 "$1" | xargs) $(od -An -tu1 -j24 -N2 "$1" | xargs)"
}
