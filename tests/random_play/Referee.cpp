// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/random_play/Referee.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string_view>

#include "core/OutcomeEvaluation.h"
#include "menu/Menu.h"

namespace keilo::testing {

namespace {

// The stack may reach this far below where the first poll of a run found it:
// a few nested calls (a cue inside a prompt inside the menu), never a depth
// that grows with the number of turns.
constexpr std::uintptr_t STACK_ALLOWANCE = 16 * 1024;
// Also the base of the books: checkAlways derives the expected cash and winnings from it at each
// poll.
constexpr float START_MONEY = 20;
// The top left corner of the menu's frame, on the felt when the menu is closed.
constexpr int MENU_CORNER_X = 150;
constexpr int MENU_CORNER_Y = 100;

const char* whereName(Where w) {
    switch (w) {
        case Where::START: return "start";
        case Where::TURN: return "turn loop";
        case Where::OFFER: return "double-or-collect prompt";
        case Where::GUESS: return "small-or-big prompt";
        case Where::NO_WIN_WAIT: return "no-win wait";
        case Where::MENU: return "menu";
        case Where::SPEED: return "speed setting";
        case Where::EXIT_WAIT: return "exit screen";
    }
    return "?";
}

// Bytes 33..126 are printed as they are and others as a backslash and their decimal code, so a
// space shows as \32 and stays visible in a failure message.
std::string describeKey(const KeyText& key) {
    std::ostringstream out;
    if (key.empty()) return "(none)";
    for (const char c : key) {
        const auto code = static_cast<unsigned char>(c);
        if (code > 32 && code < 127) {
            out << c;
        } else {
            out << '\\' << static_cast<int>(code);
        }
    }
    return out.str();
}

bool whole(double v) { return std::floor(v) == v; }
Amount total(const GameState& s) { return static_cast<Amount>(s.money) + s.winnings; }
bool is(const KeyText& key, std::string_view upper, std::string_view lower) { return key == upper || key == lower; }

}  // namespace

// Checks one poll of the game. where_ says where the game was waiting at the poll before,
// previous_ holds its state then, and lastKey in the new state is the key it has read since. The
// handler for that place works out what the key should have led to, checks it, and moves where_ on
// to the new place.
void Referee::observe() {
    const GameState& s = state_;
    ++polls_;
    seen_.count(Event::POLLS);
    // 0 means not yet set, so the first poll fixes the base that later depths are measured from.
    if (stackBase_ == 0) stackBase_ = host_.deepestStackAddress();
    switch (where_) {
        case Where::START: startOfGame(s); break;
        case Where::TURN: fromTurn(previous_, s); break;
        case Where::OFFER: fromOffer(previous_, s); break;
        case Where::GUESS: fromGuess(previous_, s); break;
        case Where::NO_WIN_WAIT: fromNoWinWait(s); break;
        case Where::MENU: fromMenu(previous_, s); break;
        case Where::SPEED: fromSpeed(s); break;
        case Where::EXIT_WAIT: fromExitWait(s); break;
    }
    // Has to follow the handler, because it compares the game with the place, books, sound and
    // speed that the handler has just updated.
    checkAlways(s);
    if (where_ == Where::TURN && turnDoubleUp_ == 0 && turnPhase_ == 0) checkDealWaitDepth();
    previous_ = s;
}

std::string Referee::describe() const {
    const GameState& s = state_;
    std::ostringstream out;
    out << "poll " << polls_ << " in the " << whereName(where_) << "; last key " << describeKey(s.lastKey)
        << "; money " << s.money << " winnings " << s.winnings << " bet " << s.bet << " currentWin "
        << s.currentWin << " dice " << s.die1 << "," << s.die2 << "," << s.die3 << " lastRoll " << s.lastRoll
        << " rollPhase " << s.rollPhase << " doubleUpActive " << s.doubleUpActive << " guess " << s.guess
        << " speed " << s.speed << " dropDelay " << s.dropDelay << " sound \"" << s.soundSetting << "\""
        << " menuSelection " << s.menuSelection << "; books: stakes " << stakes_ << " collected " << collected_;
    return out.str();
}

void Referee::require(bool holds, const std::string& what) const {
    // The state is described only on a failure. Throwing leaves observe at the first broken rule,
    // while previous_ still holds the poll before.
    if (!holds) throw InvariantBroken{what + " (" + describe() + ")"};
}

void Referee::startOfGame(const GameState& s) {
    require(s.money == START_MONEY && s.winnings == 0 && s.bet == 1 && s.currentWin == 0,
            "a game starts with 20 in cash, no winnings, bet 1 and no win");
    require(s.die1 == 0 && s.die2 == 0 && s.die3 == 0 && s.lastRoll == 0, "a game starts with no dice");
    require(s.soundSetting == SOUND_ON && s.speed == 50 && s.dropDelay == 50,
            "a game starts with the sound on and speed 50");
    require(s.dieY == 6 && s.doubleUpActive == 0 && s.rollPhase == 0, "a game starts waiting for a deal");
    // Also reached by a new game from the menu, so the books and the marks of rolled dice start
    // over; otherwise checkAlways would reject the fresh 20 and the dice back at 0.
    stakes_ = 0;
    collected_ = 0;
    rolled_ = {};
    sound_ = SOUND_ON;
    speed_ = 50;
    enterTurn(s, 0, 0);
}

void Referee::enterTurn(const GameState& s, float doubleUp, float phase) {
    where_ = Where::TURN;
    // Kept as the expected pass: at the next poll fromTurn decides by these two what the game
    // should have done.
    turnDoubleUp_ = doubleUp;
    turnPhase_ = phase;
    require(s.doubleUpActive == doubleUp && s.rollPhase == phase,
            "the turn loop is in the state the previous pass led to");
}

void Referee::fromTurn(const GameState& p, const GameState& s) {
    // Handled before the check below because a stake moves money, which is forbidden in the other
    // passes.
    if (turnDoubleUp_ == 0 && turnPhase_ == 0) return waitingForDeal(p, s);
    require(s.money == p.money && s.winnings == p.winnings && s.bet == p.bet,
            "nothing is paid and the bet holds while dice fall");
    // Follows the passes of the turn loop, one a poll. A deal goes through phases 1, 2 and 3 and
    // is then evaluated; a double-up goes through 0, 1 and 2 and is then judged. The roll seen at
    // the previous poll must have become the value of the die of that phase.
    if (turnDoubleUp_ == 1) {
        // No die has landed yet in this pass, so there is nothing to compare.
        if (turnPhase_ == 0) return enterTurn(s, 1, 1);
        if (turnPhase_ == 1) {
            require(s.die1 == p.lastRoll, "the first double-up die is the one that landed");
            return enterTurn(s, 1, 2);
        }
        require(s.die2 == p.lastRoll, "the second double-up die is the one that landed");
        return judgeDoubleUp(s);
    }
    if (turnPhase_ == 1) {
        require(s.die1 == p.lastRoll, "the first die is the one that landed");
        return enterTurn(s, 0, 2);
    }
    if (turnPhase_ == 2) {
        require(s.die2 == p.lastRoll, "the second die is the one that landed");
        return enterTurn(s, 0, 3);
    }
    require(s.die3 == p.lastRoll, "the third die is the one that landed");
    evaluate(s);
}

// The bet is capped only when one of the two purses is empty. Cash 3, no winnings and bet 5 give
// 3; no cash, winnings 2 and bet 5 give 2. Cash 2 with winnings 10 leaves the bet at 5, since the
// stake can draw on both.
float Referee::cappedBet(const GameState& p) {
    float bet = p.bet;
    if (p.winnings == 0 && bet > p.money) bet = p.money;
    if (p.money == 0 && bet > p.winnings) bet = static_cast<float>(p.winnings);
    return bet;
}

void Referee::waitingForDeal(const GameState& p, const GameState& s) {
    const KeyText& key = s.lastKey;
    // Worked out from the previous state, as the cap applies before the key has its effect.
    const float capped = cappedBet(p);
    if (capped != p.bet) seen_.count(Event::BET_CAPS);
    if (key == KEY_SPACE) {
        enterTurn(s, 0, 1);
        // Measured as the drop in cash and winnings together, so a stake split over both counts
        // whole: cash 2, winnings 10 and bet 5 end as 0 and 7, and 5 was taken.
        const Amount taken = total(p) - total(s);
        require(taken == s.bet, "a stake takes exactly the bet the turn is played with");
        require(s.bet <= capped, "a stake never raises the bet");
        require(s.money <= p.money && s.winnings <= p.winnings, "a stake only takes");
        require(s.winnings == p.winnings || s.money == 0, "a stake takes the cash before the winnings");
        if (s.bet != capped) seen_.count(Event::STAKES_LOWERED);
        if (s.winnings != p.winnings) seen_.count(Event::STAKES_FROM_WINNINGS);
        // Booked within the same poll, because checkAlways compares the totals right after this.
        stakes_ += s.bet;
        // Remembered until the third die has landed, when evaluate computes the win from it.
        dealBet_ = s.bet;
        seen_.count(Event::DEALS);
        checkPanel(s);
        return;
    }
    require(total(s) == total(p), "no key but SPACE moves money while waiting for a deal");
    if (key == KEY_ESC) return openMenu(s, MenuOver::TURN);
    enterTurn(s, 0, 0);
    if (is(key, "P", "p")) {
        seen_.count(Event::BET_RAISES);
        // The raise starts from the capped bet: with cash 3, no winnings and bet 5, P gives 4, and
        // the next poll caps it to 3 again.
        require(s.bet == (capped >= 5 ? 1 : capped + 1), "P raises the bet by one, from 5 back to 1");
    } else {
        require(s.bet == capped, "only P and the bet caps change the bet");
    }
}

void Referee::evaluate(const GameState& s) {
    // Checked before the dice are cast to int and judged, so a die out of range fails here under
    // its own message.
    for (const float die : {s.die1, s.die2, s.die3}) require(die >= 1 && die <= 6, "a rolled die shows 1..6");
    require(s.bet == dealBet_, "the turn is judged with the bet that was staked");
    const auto line = judgeDice(static_cast<int>(s.die1), static_cast<int>(s.die2), static_cast<int>(s.die3));
    if (line) {
        seen_.count(winEvent(*line));
        require(s.currentWin == static_cast<Amount>(dealBet_) * line->multiplier,
                "a win is the staked bet times the line's multiplier");
        return enterOffer(s);
    }
    require(s.currentWin == 0, "a turn without a combination wins nothing");
    // With less than 1 left in both purses no further stake is possible, and the game goes
    // straight to the menu without the no-win wait.
    if (s.money < 1 && s.winnings < 1) {
        seen_.count(Event::GAME_OVERS);
        return openMenu(s, MenuOver::GAME_OVER);
    }
    seen_.count(Event::NO_WINS);
    where_ = Where::NO_WIN_WAIT;
    require(s.lastKey.empty(), "the no-win wait reads a fresh key");
}

void Referee::fromNoWinWait(const GameState& s) {
    require(s.rollPhase == 0 && s.doubleUpActive == 0, "the no-win wait comes between turns");
    // An empty key keeps the wait going. The first real key just ends it: even SPACE must leave
    // the game waiting for a deal, not dealing.
    if (!s.lastKey.empty()) enterTurn(s, 0, 0);
}

void Referee::enterOffer(const GameState& s) {
    where_ = Where::OFFER;
    // The reference for what follows: the offer, the guess and a return from the menu must all
    // show this same win until it is collected, doubled or lost.
    offered_ = s.currentWin;
    seen_.biggestWin = std::max(seen_.biggestWin, offered_);
    require(s.rollPhase == 0, "the offer comes after the dice");
}

void Referee::fromOffer(const GameState& p, const GameState& s) {
    const KeyText& key = s.lastKey;
    if (is(key, "V", "v")) {
        seen_.count(Event::COLLECTIONS);
        // The books take the win here; checkAlways then finds out whether cash and winnings grew
        // by exactly that amount.
        collected_ += offered_;
        enterTurn(s, 0, 0);
        require(s.currentWin == 0, "a collected win is gone from the table");
        return;
    }
    // Comes after the V branch because collecting is what empties the win and raises the total.
    require(s.currentWin == offered_ && total(s) == total(p), "the offer keeps the win until it is collected");
    if (is(key, "T", "t")) {
        seen_.count(Event::DOUBLE_UPS);
        where_ = Where::GUESS;
        require(s.doubleUpActive == 1, "T starts a double-up");
        return;
    }
    if (key == KEY_ESC) return openMenu(s, MenuOver::OFFER);
    require(s.doubleUpActive == p.doubleUpActive, "other keys leave the offer as it is");
}

void Referee::fromGuess(const GameState& p, const GameState& s) {
    const KeyText& key = s.lastKey;
    require(s.currentWin == offered_ && total(s) == total(p), "the guess keeps the win at stake");
    if (is(key, "E", "e") || is(key, "S", "s")) {
        // Kept as 1 for small and 2 for big, the form in which judgeDoubleUp compares it once both
        // dice have landed.
        guess_ = is(key, "E", "e") ? 1 : 2;
        require(s.guess == guess_, "E guesses small and S big");
        return enterTurn(s, 1, 0);
    }
    if (key == KEY_ESC) return openMenu(s, MenuOver::GUESS);
    require(s.doubleUpActive == 1 && s.rollPhase == 0, "other keys leave the guess as it is");
}

void Referee::judgeDoubleUp(const GameState& s) {
    require(s.die1 >= 1 && s.die1 <= 6 && s.die2 >= 1 && s.die2 <= 6, "a double-up die shows 1..6");
    const float sum = s.die1 + s.die2;
    // Sums 2..5 are small and 7..12 big, while 6 loses for either guess. Dice 4 and 3 make 7,
    // right for guess 2; dice 3 and 3 lose.
    const bool right = sum != 6 && (sum > 6 ? 2.0F : 1.0F) == guess_;
    if (right) {
        seen_.count(Event::DOUBLE_UPS_WON);
        require(s.currentWin == 2 * offered_, "a right guess doubles the win");
        require(s.doubleUpActive == 1, "a right guess goes on with the double-up");
        // The doubled win is offered afresh and becomes the new offered_: 8 turns into 16, and
        // another right guess into 32.
        return enterOffer(s);
    }
    seen_.count(Event::DOUBLE_UPS_LOST);
    enterTurn(s, 0, 0);
    require(s.currentWin == 0, "a wrong guess loses the win");
}

void Referee::openMenu(const GameState& s, MenuOver over) {
    where_ = Where::MENU;
    // Remembers what the menu was opened over, since closeMenu has to expect the game back at that
    // very place.
    menuOver_ = over;
    selection_ = 1;
    switch (over) {
        case MenuOver::TURN: seen_.count(Event::MENUS_IN_TURN); break;
        case MenuOver::OFFER: seen_.count(Event::MENUS_AT_OFFER); break;
        case MenuOver::GUESS: seen_.count(Event::MENUS_AT_GUESS); break;
        case MenuOver::GAME_OVER: seen_.count(Event::MENUS_AFTER_GAME_OVER); break;
    }
    require(s.menuSelection == 1, "the menu opens on its first item");
}

void Referee::closeMenu(const GameState& s) {
    switch (menuOver_) {
        case MenuOver::TURN: return enterTurn(s, 0, 0);
        case MenuOver::OFFER:
            where_ = Where::OFFER;
            require(s.currentWin == offered_, "the offer goes on with the same win after the menu");
            return;
        case MenuOver::GUESS:
            where_ = Where::GUESS;
            require(s.currentWin == offered_ && s.doubleUpActive == 1, "the guess goes on after the menu");
            return;
        // There is no turn to go back to after a game over, so closing the menu must open it again
        // on its first item. That counts as another menu.
        case MenuOver::GAME_OVER: return openMenu(s, MenuOver::GAME_OVER);
    }
}

void Referee::switchSound() {
    seen_.count(Event::SOUND_SWITCHES);
    // Only the expectation is switched here; checkAlways compares it with the game's setting in
    // the same poll.
    sound_ = sound_ == SOUND_ON ? SOUND_OFF : SOUND_ON;
}

void Referee::fromMenu(const GameState& p, const GameState& s) {
    const KeyText& key = s.lastKey;
    // A new game and the exit screen start from an empty key, so the
    // ENTER that led there is never seen: a new game shows in the reset
    // selection, the exit screen in the text mode.
    if (key.empty() && selection_ == MENU_ITEM_NEW_GAME && s.menuSelection == 0) {
        seen_.count(Event::NEW_GAMES);
        return startOfGame(s);
    }
    if (key.empty() && selection_ == MENU_ITEM_EXIT && host_.screen().mode() == SCREEN_TEXT) {
        seen_.count(Event::EXITS);
        where_ = Where::EXIT_WAIT;
        return;
    }
    // Placed after the new game has returned, as that resets the money.
    require(total(s) == total(p) && s.currentWin == p.currentWin, "the menu moves no money");
    if (key == KEY_UP) {
        // The seven items form a ring: up from 1 leads to 7, and down from 7 to 1.
        selection_ = selection_ == 1 ? 7 : selection_ - 1;
    } else if (key == KEY_DOWN) {
        selection_ = selection_ == 7 ? 1 : selection_ + 1;
    } else if (key == KEY_ESC || (key == KEY_ENTER && selection_ == MENU_ITEM_CONTINUE)) {
        return closeMenu(s);
    } else if (key == KEY_ENTER || key == KEY_LEFT || key == KEY_RIGHT) {
        if (selection_ == MENU_ITEM_SOUND) switchSound();
        // Entering the setting does not yet move the speed, even when LEFT or RIGHT led there; the
        // next arrow key does.
        if (selection_ == MENU_ITEM_SPEED) where_ = Where::SPEED;
    }
    require(s.menuSelection == static_cast<float>(selection_), "the cursor keys move the selection, wrapping at both ends");
}

void Referee::fromSpeed(const GameState& s) {
    const KeyText& key = s.lastKey;
    if (key == KEY_UP || key == KEY_DOWN) {
        // The key that leaves the setting does not move the selection as well, so the check below
        // still expects the speed item.
        where_ = Where::MENU;
    } else if (key == KEY_RIGHT || key == KEY_LEFT) {
        seen_.count(Event::SPEED_STEPS);
        const int step = key == KEY_RIGHT ? 1 : -1;
        // The expected speed moves by one and wraps past its ends, from 100 to 0 and from 0 to
        // 100. checkAlways compares the result with the game.
        speed_ += step;
        if (speed_ < 0 || speed_ > 100) {
            seen_.count(Event::SPEED_WRAPS);
            speed_ = speed_ < 0 ? 100 : 0;
        }
    }
    require(s.menuSelection == MENU_ITEM_SPEED, "the speed setting belongs to the speed item");
}

void Referee::fromExitWait(const GameState& s) {
    // A poll that finds a key already read would mean that the game went on after it.
    require(s.lastKey.empty(), "the exit screen ends the run at the first key");
}

void Referee::checkDealWaitDepth() {
    // The address of this function's own frame stays the same only while the calls above it use
    // the same amount of stack. A game that called itself for the next turn would move it, long
    // before the general stack allowance was used up.
    const auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    if (dealWaitFrame_ == 0) dealWaitFrame_ = frame;
    require(frame == dealWaitFrame_, "the turn loop waits for every deal at the same call depth");
}

void Referee::checkPanel(const GameState& s) const {
    const auto shows = [this](int row, double value) {
        const std::string text = formatNumber(value);
        // Reads from column 12 just as many characters as the expected number has.
        return harness_.textAt(row, 12, static_cast<int>(text.size())) == text;
    };
    require(shows(22, s.money) && shows(24, s.winnings) && shows(26, s.bet),
            "the status panel shows the cash, the winnings and the bet");
}

void Referee::checkAlways(const GameState& s) {
    require(s.money >= 0 && s.winnings >= 0 && s.currentWin >= 0, "no amount goes below 0");
    require(whole(s.money) && whole(s.winnings) && whole(s.currentWin), "amounts are whole markka");
    require(s.bet >= 0 && s.bet <= 5 && whole(s.bet), "the bet stays within 0..5");
    // With a stake of 3 and a collected win of 12 the total must be 20 - 3 + 12 = 29. Money that
    // appears or vanishes anywhere else breaks this at the next poll.
    require(total(s) == START_MONEY - stakes_ + collected_,
            "cash and winnings are 20 less the stakes plus the collected wins");
    const std::array<float, 4> dice = {s.die1, s.die2, s.die3, s.lastRoll};
    for (std::size_t i = 0; i < dice.size(); ++i) {
        require(whole(dice[i]) && dice[i] >= 0 && dice[i] <= 6, "dice show 1..6, or 0 before their first roll");
        // A die may show 0 until its first roll. From then on the mark makes 0 an error, and only
        // startOfGame clears it.
        if (dice[i] != 0) rolled_[i] = true;
        require(dice[i] != 0 || !rolled_[i], "a die that has been rolled never shows 0 again in the game");
    }
    // The two always add up to 100: speed 60 goes with a delay of 40.
    require(s.speed == static_cast<float>(speed_) && s.speed + s.dropDelay == 100,
            "the speed moves only in the speed setting, one step a key, and the delay opposite it");
    require(s.soundSetting == sound_ && (s.soundSetting == SOUND_ON || s.soundSetting == SOUND_OFF),
            R"(the sound setting is "ON " or "OFF" and changes only in the menu)");
    require(s.doubleUpActive == 0 || s.doubleUpActive == 1, "doubleUpActive is 0 or 1");
    require(s.rollPhase >= 0 && s.rollPhase <= 3, "rollPhase stays within 0..3");
    const bool textMode = harness_.screen().mode() == SCREEN_TEXT;
    require(textMode == (where_ == Where::EXIT_WAIT), "only the exit screen is in text mode");
    const bool menuShown = harness_.screen().pixel(MENU_CORNER_X, MENU_CORNER_Y) == COLOR_YELLOW;
    // The corner pixel is judged only in graphics mode, where yellow there means that the menu's
    // frame is drawn.
    require(textMode || menuShown == (where_ == Where::MENU || where_ == Where::SPEED),
            "the menu is on the screen while it is open, and gone when it has closed");
    // Stack addresses fall as calls nest, so the base less the deepest address is the depth in
    // bytes.
    const std::uintptr_t depth = stackBase_ - host_.deepestStackAddress();
    // Recorded before the check, so the report includes a depth that breaks the limit.
    seen_.deepestStackBytes = std::max(seen_.deepestStackBytes, depth);
    require(depth <= STACK_ALLOWANCE, "the call depth stays bounded");
}

}  // namespace keilo::testing
