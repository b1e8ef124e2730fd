// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "core/state/GameState.h"

namespace keilo {

struct Stake {
    float money;
    Amount winnings;
    float bet;  // the bet the turn is played and judged with
};

// The stake of a deal: a bet larger than cash and winnings together is first
// lowered to what the player has; then cash pays first and winnings the rest.
// The amount taken always equals the returned bet, and neither amount goes
// below zero.
Stake settleStake(float money, Amount winnings, float bet);

}  // namespace keilo
