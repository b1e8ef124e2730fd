#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The game played with a virtual game controller in a real window on a
# private Xvfb server (see pad_driving.cpp).
# Usage: desktop_pad_e2e.sh PAD_DRIVING
set -euo pipefail

pad_driving=$1
SCREEN_W=1400
SCREEN_H=1100
# shellcheck source=xvfb_common.sh
. "$(dirname "$0")/xvfb_common.sh"

require_tools Xvfb
start_xvfb
SDL_AUDIODRIVER=dummy timeout 100 "$pad_driving"
