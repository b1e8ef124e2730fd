#!/usr/bin/env bash
# The browser build's figures: its size raw and compressed, the time to the
# first complete table frame in headless chromium, and the tab's idle CPU.
# Usage: web_bench.sh [WEB_BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
web=${1:-build-web}
echo "== browser build in headless chromium"
if [ ! -f "$web/keilo.wasm" ]; then
    echo "no $web/keilo.wasm: make web builds it"
    exit 1
fi
node bench/web_bench.mjs "$web"
