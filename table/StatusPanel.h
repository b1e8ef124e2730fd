// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "core/state/GameState.h"
#include "platform/Screen.h"

namespace keilo {

// The status panel (cash, winnings, bet) and the pay table for the bet,
// drawn by overprinting, never by clearing, so a redraw without a changed
// value changes no pixel.
void drawStatusPanel(Screen& screen, const GameState& state);

}  // namespace keilo
