#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The browser build's figures: the size of all it loads, raw and compressed,
# the time to the first complete table frame in headless chromium (desktop,
# and a phone with a slowed CPU against a blank page, online and offline;
# a desktop page in Firefox and WebKit against the blank page),
# the sound (key to its first sample, gaps over a session), the tab's idle
# CPU, the time from a key or a tap to its frame, and from a die's picture
# to its line in the live region.
# Usage: web_bench.sh [WEB_BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
web=${1:-build-web}
echo "== browser build in headless chromium, and its start in Firefox and WebKit"
if [ ! -f "$web/keilo.wasm" ] || [ ! -f "$web/sw.js" ]; then
    echo "no $web/keilo.wasm or $web/sw.js: make web builds them"
    exit 1
fi
node bench/web_bench.mjs "$web"
node bench/web_transfer_bench.mjs "$web" || [ $? -eq 77 ]
node bench/web_announce_bench.mjs "$web" || [ $? -eq 77 ]
