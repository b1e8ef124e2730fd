// SPDX-License-Identifier: GPL-2.0-or-later
#include <array>
#include <optional>

#include "core/Game.h"

namespace keilo {

namespace {

// What a pass of the turn loop does in each phase of the dice: the slot of
// the die that falls next (if one does), the die that takes over the value
// that has just landed, whether the die cue plays first, and the stage the
// pass hands control to. The last die of a deal or of a double-up starts the
// phases over; the first phase of a deal goes on to the keys.
struct DicePhase {
    float doubleUpActive = 0;
    float rollPhase = 0;
    std::optional<float> slotX;
    float GameState::*landedDie = nullptr;
    bool cue = false;
    std::optional<Stage> next;
};

constexpr float SLOT_LEFT = 190;
constexpr float SLOT_MIDDLE = 290;
constexpr float SLOT_RIGHT = 390;

constexpr std::array<DicePhase, 7> DICE_PHASES = {{
    {0, 0, SLOT_LEFT, nullptr, false, std::nullopt},
    {0, 1, SLOT_MIDDLE, &GameState::die1, true, Stage::STAGE_ROLL_DIE},
    {0, 2, SLOT_RIGHT, &GameState::die2, true, Stage::STAGE_ROLL_DIE},
    {0, 3, std::nullopt, &GameState::die3, true, Stage::STAGE_EVALUATE_OUTCOME},
    {1, 0, SLOT_LEFT, nullptr, false, Stage::STAGE_ROLL_DIE},
    {1, 1, SLOT_RIGHT, &GameState::die1, false, Stage::STAGE_ROLL_DIE},
    {1, 2, std::nullopt, &GameState::die2, false, Stage::STAGE_JUDGE_DOUBLE_UP},
}};

}  // namespace

// One pass per key read. Keys count only while waiting for a deal; in the
// passes between dice the key read is dropped, which is how keys typed during
// a fall are used up one per pass.
Stage Game::turnLoop() {
    for (;;) {
        drawStatusPanel();
        state_.lastKey = platform_.keyboard.pollKey();
        if (state_.doubleUpActive == 0 && state_.rollPhase == 0) capBetForDeal();
        if (const std::optional<Stage> next = continueDice()) return *next;
        if (const std::optional<Stage> next = actOnKey()) return *next;
    }
}

// The bet stays within what the player can pay: the cash while there are no
// winnings, the winnings once the cash is gone.
void Game::capBetForDeal() {
    GameState& s = state_;
    if (s.winnings == 0 && s.bet > s.money) {
        s.bet = s.money;
        drawStatusPanel();
    }
    if (s.money == 0 && s.bet > s.winnings) {
        s.bet = static_cast<float>(s.winnings);
        drawStatusPanel();
    }
}

std::optional<Stage> Game::continueDice() {
    GameState& s = state_;
    for (const DicePhase& phase : DICE_PHASES) {
        if (phase.doubleUpActive != s.doubleUpActive || phase.rollPhase != s.rollPhase) continue;
        if (phase.slotX) s.dieX = *phase.slotX;
        if (phase.next && *phase.next != Stage::STAGE_ROLL_DIE) s.rollPhase = 0;
        if (phase.cue) playCue(CUE_DIE);
        if (phase.landedDie != nullptr) s.*phase.landedDie = s.lastRoll;
        return phase.next;
    }
    return std::nullopt;
}

// Reached only while waiting for a deal. The menu leaves the key that closed
// it (ESC, or ENTER on its continue item) in lastKey, so nothing below acts on
// it.
std::optional<Stage> Game::actOnKey() {
    GameState& s = state_;
    if (s.lastKey == KEY_ESC) runMenu();
    if (s.lastKey == KEY_SPACE) {
        payStake();
        drawStatusPanel();
        return Stage::STAGE_ROLL_DIE;
    }
    if (s.lastKey == "P" || s.lastKey == "p") {
        playCue(CUE_BET);
        s.bet = s.bet + 1;
        if (s.bet > 5) s.bet = 1;
    }
    return std::nullopt;
}

}  // namespace keilo
