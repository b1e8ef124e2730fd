// SPDX-License-Identifier: GPL-2.0-or-later
#include "core/StakePayment.h"

#include "core/Game.h"

namespace keilo {

// Splits the stake between cash and winnings and stores the result in the game state. With money
// 2, winnings 1 and bet 5, the bet drops to 3, the shortfall is 1 and both amounts end at 0.
Stake settleStake(float money, Amount winnings, float bet) {
    if (bet > money + winnings) bet = static_cast<float>(money + winnings);
    if (bet <= money) return {money - bet, winnings, bet};
    const float shortfall = bet - money;
    return {0, winnings - shortfall, bet};
}

void Game::payStake() {
    const Stake stake = settleStake(state_.money, state_.winnings, state_.bet);
    const bool panelsChanged = stake.bet != state_.bet || stake.winnings != state_.winnings;
    state_.money = stake.money;
    state_.winnings = stake.winnings;
    state_.bet = stake.bet;
    if (panelsChanged) drawStatusPanel();
}

}  // namespace keilo
