// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/state/GameState.h"
#include "tests/GameHarness.h"
#include "tests/random_play/Coverage.h"

namespace keilo::testing {

struct InvariantBroken {
    std::string what;
};

enum class Where { START, TURN, OFFER, GUESS, NO_WIN_WAIT, MENU, SPEED, EXIT_WAIT };
enum class MenuOver { TURN, OFFER, GUESS, GAME_OVER };

// Follows the game from poll to poll. At each poll it knows in which polling
// loop the game stood at the poll before and which key that poll returned
// (`lastKey`), so it knows where the game must be now and what may have
// changed on the way. It keeps its own books of stakes and collected wins,
// from the bets and the wins it saw, to hold the amounts against.
class Referee {
public:
    Referee(GameHarness& harness, Coverage& seen)
        : harness_(harness), state_(harness.game.state()), host_(harness.host), seen_(seen) {}

    void observe();

    [[nodiscard]] Where where() const { return where_; }
    [[nodiscard]] std::uint64_t polls() const { return polls_; }

    [[nodiscard]] std::string describe() const;

private:
    void require(bool holds, const std::string& what) const;

    // ----- the game's beginning, after start-up and after every new game

    void startOfGame(const GameState& s);

    // ----- the turn loop

    void enterTurn(const GameState& s, float doubleUp, float phase);
    void fromTurn(const GameState& p, const GameState& s);

    // The bet the pass's caps leave before the key acts.
    static float cappedBet(const GameState& p);
    void waitingForDeal(const GameState& p, const GameState& s);
    void evaluate(const GameState& s);
    void fromNoWinWait(const GameState& s);

    // ----- double-up and collection

    void enterOffer(const GameState& s);
    void fromOffer(const GameState& p, const GameState& s);
    void fromGuess(const GameState& p, const GameState& s);
    void judgeDoubleUp(const GameState& s);

    // ----- the menu and its speed setting

    void openMenu(const GameState& s, MenuOver over);
    void closeMenu(const GameState& s);
    void switchSound();
    void fromMenu(const GameState& p, const GameState& s);
    void fromSpeed(const GameState& s);
    void fromExitWait(const GameState& s);

    // Every wait for a deal polls from the same frame of the same turn loop,
    // however many turns, menus and new games came before.
    void checkDealWaitDepth();

    // The pass drew the status panel just before it polled. Numbers are
    // overprinted, so only the cells of the new number are compared.
    void checkPanel(const GameState& s) const;

    // ----- what holds at every poll

    void checkAlways(const GameState& s);

    const GameHarness& harness_;
    const GameState& state_;
    const HeadlessHost& host_;
    Coverage& seen_;
    GameState previous_;
    std::uint64_t polls_ = 0;
    std::uintptr_t stackBase_ = 0;
    std::uintptr_t dealWaitFrame_ = 0;

    Where where_ = Where::START;
    float turnDoubleUp_ = 0;
    float turnPhase_ = 0;
    MenuOver menuOver_ = MenuOver::TURN;
    int selection_ = 1;
    int speed_ = 50;
    std::string sound_ = SOUND_ON;
    float guess_ = 0;
    Amount offered_ = 0;
    float dealBet_ = 0;
    Amount stakes_ = 0;
    Amount collected_ = 0;
    std::array<bool, 4> rolled_{};  // die1, die2, die3, lastRoll
};

}  // namespace keilo::testing
