// Whole games driven by seeded random key streams, with a referee that
// follows the game poll by poll and checks after every pass of every polling
// loop that the amounts, the dice and the settings keep their rules.
//
// KEILO_RANDOM_PLAY_KEYS sets how many keys are typed in all (the normal
// build types a million by default). A failure names its seed; set
// KEILO_RANDOM_PLAY_SEED to that number to play that run alone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

#include "core/OutcomeEvaluation.h"
#include "menu/Menu.h"
#include "tests/GameHarness.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

#ifndef KEILO_RANDOM_PLAY_DEFAULT_KEYS
#define KEILO_RANDOM_PLAY_DEFAULT_KEYS 1000000
#endif

namespace keilo::testing {
namespace {

constexpr std::uint64_t DEFAULT_KEYS = KEILO_RANDOM_PLAY_DEFAULT_KEYS;
constexpr std::uint64_t FIRST_SEED = 1;
// Below this many keys a stream is not expected to reach every state.
constexpr std::uint64_t KEYS_FOR_FULL_COVERAGE = 100'000;
// The stack may reach this far below where the first poll of a run found it:
// a few nested calls (a cue inside a prompt inside the menu), never a depth
// that grows with the number of turns.
constexpr std::uintptr_t STACK_ALLOWANCE = 16 * 1024;
constexpr float START_MONEY = 20;
// The top left corner of the menu's frame, on the felt when the menu is closed.
constexpr int MENU_CORNER_X = 150;
constexpr int MENU_CORNER_Y = 100;

std::optional<std::uint64_t> environmentNumber(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return std::nullopt;
    return std::strtoull(text, nullptr, 10);
}

// ---------------------------------------------------------------- the keys

// Keys the game reads, and everything else a player's fingers may hit.
enum class KeyKind { FIXED, PRINTABLE, FUNCTION, EXTENDED, CONTROL_OR_HIGH };

struct WeightedKey {
    int weight;
    KeyKind kind;
    std::string_view key;
};

constexpr std::array<WeightedKey, 22> KEY_WEIGHTS = {{
    {22, KeyKind::FIXED, KEY_SPACE},
    {5, KeyKind::FIXED, "P"},
    {3, KeyKind::FIXED, "p"},
    {5, KeyKind::FIXED, "T"},
    {3, KeyKind::FIXED, "t"},
    {6, KeyKind::FIXED, "V"},
    {3, KeyKind::FIXED, "v"},
    {3, KeyKind::FIXED, "E"},
    {2, KeyKind::FIXED, "e"},
    {4, KeyKind::FIXED, "S"},
    {2, KeyKind::FIXED, "s"},
    {3, KeyKind::FIXED, KEY_ESC},
    {2, KeyKind::FIXED, KEY_ENTER},
    {3, KeyKind::FIXED, KEY_UP},
    {3, KeyKind::FIXED, KEY_DOWN},
    {3, KeyKind::FIXED, KEY_LEFT},
    {3, KeyKind::FIXED, KEY_RIGHT},
    {1, KeyKind::FIXED, KEY_HOME},
    {6, KeyKind::PRINTABLE, {}},
    {1, KeyKind::FUNCTION, {}},
    {1, KeyKind::EXTENDED, {}},
    {1, KeyKind::CONTROL_OR_HIGH, {}},
}};

constexpr int totalKeyWeight() {
    int sum = 0;
    for (const WeightedKey& k : KEY_WEIGHTS) sum += k.weight;
    return sum;
}

std::int64_t millis(std::uint64_t count) { return static_cast<std::int64_t>(count) * NANOS_PER_MILLI; }

// A seeded stream of keys, typed in chunks whenever the game runs out of
// keys: single keys at random gaps (so that many arrive during falls, cues
// and pauses), keys held down at the typematic rate, and bursts typed at one
// instant that overflow the 15-key buffer.
class KeyStream {
public:
    explicit KeyStream(std::uint64_t seed) : random_(seed) {}

    // Types one chunk of at most `limit` keys; returns how many.
    std::uint64_t typeChunk(HeadlessHost& host, std::uint64_t limit) {
        const std::int64_t start = host.clockNanos();
        const std::uint64_t roll = below(100);
        std::uint64_t count = 0;
        if (roll < 4) {
            count = std::min<std::uint64_t>(limit, 16 + below(30));
            const std::int64_t at = start + millis(below(400));
            for (std::uint64_t i = 0; i < count; ++i) host.typeAt(at, nextKey());
        } else if (roll < 10) {
            count = std::min<std::uint64_t>(limit, 5 + below(120));
            const KeyText held = nextKey();
            std::int64_t at = start + millis(below(300));
            for (std::uint64_t i = 0; i < count; ++i, at += millis(33)) host.typeAt(at, held);
        } else {
            count = std::min<std::uint64_t>(limit, 1 + below(6));
            std::int64_t at = start;
            for (std::uint64_t i = 0; i < count; ++i) {
                at += gap();
                host.typeAt(at, nextKey());
            }
        }
        return count;
    }

    std::uint64_t below(std::uint64_t n) { return random_() % n; }

private:
    std::int64_t gap() {
        const std::uint64_t kind = below(10);
        if (kind < 4) return millis(below(6));
        if (kind < 9) return millis(5 + below(300));
        return millis(300 + below(2200));
    }

    KeyText nextKey() {
        int pick = static_cast<int>(below(totalKeyWeight()));
        for (const WeightedKey& k : KEY_WEIGHTS) {
            if (pick >= k.weight) {
                pick -= k.weight;
                continue;
            }
            switch (k.kind) {
                case KeyKind::FIXED: return KeyText(k.key);
                case KeyKind::PRINTABLE: return KeyText(1, static_cast<char>('!' + below(94)));
                case KeyKind::FUNCTION: return functionKey(1 + static_cast<int>(below(10)));
                case KeyKind::EXTENDED: return KeyText{'\0', static_cast<char>(1 + below(255))};
                case KeyKind::CONTROL_OR_HIGH: {
                    const auto code = below(2) == 0 ? 1 + below(31) : 127 + below(129);
                    return KeyText(1, static_cast<char>(code));
                }
            }
        }
        return KeyText(KEY_SPACE);
    }

    std::mt19937_64 random_;
};

// ---------------------------------------------------------------- the referee

// How often each state and event was reached, over all runs.
struct Coverage {
    std::uint64_t polls = 0;
    std::uint64_t deals = 0;
    std::array<std::uint64_t, 5> winsByLine{};  // jackpot, three of a kind, straight, two sixes, six
    std::uint64_t noWins = 0;
    std::uint64_t gameOvers = 0;
    std::uint64_t betCycles = 0;
    std::uint64_t betCapsActed = 0;
    std::uint64_t stakesLowered = 0;
    std::uint64_t stakesFromWinnings = 0;
    std::uint64_t doubleUps = 0;
    std::uint64_t doubleUpsWon = 0;
    std::uint64_t doubleUpsLost = 0;
    std::uint64_t collections = 0;
    std::uint64_t menusInTurn = 0;
    std::uint64_t menusAtOffer = 0;
    std::uint64_t menusAtGuess = 0;
    std::uint64_t menusAfterGameOver = 0;
    std::uint64_t soundSwitches = 0;
    std::uint64_t speedSteps = 0;
    std::uint64_t speedWraps = 0;
    std::uint64_t newGames = 0;
    std::uint64_t exits = 0;
    std::uint64_t droppedKeys = 0;
    Amount biggestWin = 0;
    std::uintptr_t deepestStackBytes = 0;
};

struct InvariantBroken {
    std::string what;
};

enum class Where { START, TURN, OFFER, GUESS, NO_WIN_WAIT, MENU, SPEED, EXIT_WAIT };
enum class MenuOver { TURN, OFFER, GUESS, GAME_OVER };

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

// Follows the game from poll to poll. At each poll it knows in which polling
// loop the game stood at the poll before and which key that poll returned
// (`lastKey`), so it knows where the game must be now and what may have
// changed on the way. It keeps its own books of stakes and collected wins,
// from the bets and the wins it saw, to hold the amounts against.
class Referee {
public:
    Referee(GameHarness& harness, Coverage& seen)
        : harness_(harness), state_(harness.game.state()), host_(harness.host), seen_(seen) {}

    void observe() {
        const GameState& s = state_;
        ++polls_;
        ++seen_.polls;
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
        checkAlways(s);
        if (where_ == Where::TURN && turnDoubleUp_ == 0 && turnPhase_ == 0) checkDealWaitDepth();
        previous_ = s;
    }

    [[nodiscard]] Where where() const { return where_; }
    [[nodiscard]] std::uint64_t polls() const { return polls_; }

    [[nodiscard]] std::string describe() const {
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

private:
    void require(bool holds, const std::string& what) const {
        if (!holds) throw InvariantBroken{what + " (" + describe() + ")"};
    }

    // ----- the game's beginning, after start-up and after every new game

    void startOfGame(const GameState& s) {
        require(s.money == START_MONEY && s.winnings == 0 && s.bet == 1 && s.currentWin == 0,
                "a game starts with 20 in cash, no winnings, bet 1 and no win");
        require(s.die1 == 0 && s.die2 == 0 && s.die3 == 0 && s.lastRoll == 0, "a game starts with no dice");
        require(s.soundSetting == SOUND_ON && s.speed == 50 && s.dropDelay == 50,
                "a game starts with the sound on and speed 50");
        require(s.dieY == 6 && s.doubleUpActive == 0 && s.rollPhase == 0, "a game starts waiting for a deal");
        stakes_ = 0;
        collected_ = 0;
        rolled_ = {};
        sound_ = SOUND_ON;
        speed_ = 50;
        enterTurn(s, 0, 0);
    }

    // ----- the turn loop

    void enterTurn(const GameState& s, float doubleUp, float phase) {
        where_ = Where::TURN;
        turnDoubleUp_ = doubleUp;
        turnPhase_ = phase;
        require(s.doubleUpActive == doubleUp && s.rollPhase == phase,
                "the turn loop is in the state the previous pass led to");
    }

    void fromTurn(const GameState& p, const GameState& s) {
        if (turnDoubleUp_ == 0 && turnPhase_ == 0) return waitingForDeal(p, s);
        require(s.money == p.money && s.winnings == p.winnings && s.bet == p.bet,
                "nothing is paid and the bet holds while dice fall");
        if (turnDoubleUp_ == 1) {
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

    // The bet the pass's caps leave before the key acts.
    static float cappedBet(const GameState& p) {
        float bet = p.bet;
        if (p.winnings == 0 && bet > p.money) bet = p.money;
        if (p.money == 0 && bet > p.winnings) bet = static_cast<float>(p.winnings);
        return bet;
    }

    void waitingForDeal(const GameState& p, const GameState& s) {
        const KeyText& key = s.lastKey;
        const float capped = cappedBet(p);
        if (capped != p.bet) ++seen_.betCapsActed;
        if (key == KEY_SPACE) {
            enterTurn(s, 0, 1);
            const Amount taken = total(p) - total(s);
            require(taken == s.bet, "a stake takes exactly the bet the turn is played with");
            require(s.bet <= capped, "a stake never raises the bet");
            require(s.money <= p.money && s.winnings <= p.winnings, "a stake only takes");
            require(s.winnings == p.winnings || s.money == 0, "a stake takes the cash before the winnings");
            if (s.bet != capped) ++seen_.stakesLowered;
            if (s.winnings != p.winnings) ++seen_.stakesFromWinnings;
            stakes_ += s.bet;
            dealBet_ = s.bet;
            ++seen_.deals;
            checkPanel(s);
            return;
        }
        require(total(s) == total(p), "no key but SPACE moves money while waiting for a deal");
        if (key == KEY_ESC) return openMenu(s, MenuOver::TURN);
        enterTurn(s, 0, 0);
        if (is(key, "P", "p")) {
            ++seen_.betCycles;
            require(s.bet == (capped >= 5 ? 1 : capped + 1), "P raises the bet by one, from 5 back to 1");
        } else {
            require(s.bet == capped, "only P and the bet caps change the bet");
        }
    }

    void evaluate(const GameState& s) {
        for (const float die : {s.die1, s.die2, s.die3}) require(die >= 1 && die <= 6, "a rolled die shows 1..6");
        require(s.bet == dealBet_, "the turn is judged with the bet that was staked");
        const auto line = judgeDice(static_cast<int>(s.die1), static_cast<int>(s.die2), static_cast<int>(s.die3));
        if (line) {
            const std::array<int, 5> multipliers = {40, 12, 3, 5, 1};
            for (std::size_t i = 0; i < multipliers.size(); ++i) {
                if (multipliers[i] == line->multiplier) ++seen_.winsByLine[i];
            }
            require(s.currentWin == static_cast<Amount>(dealBet_) * line->multiplier,
                    "a win is the staked bet times the line's multiplier");
            return enterOffer(s);
        }
        require(s.currentWin == 0, "a turn without a combination wins nothing");
        if (s.money < 1 && s.winnings < 1) {
            ++seen_.gameOvers;
            return openMenu(s, MenuOver::GAME_OVER);
        }
        ++seen_.noWins;
        where_ = Where::NO_WIN_WAIT;
        require(s.lastKey.empty(), "the no-win wait reads a fresh key");
    }

    void fromNoWinWait(const GameState& s) {
        require(s.rollPhase == 0 && s.doubleUpActive == 0, "the no-win wait comes between turns");
        if (!s.lastKey.empty()) enterTurn(s, 0, 0);
    }

    // ----- double-up and collection

    void enterOffer(const GameState& s) {
        where_ = Where::OFFER;
        offered_ = s.currentWin;
        seen_.biggestWin = std::max(seen_.biggestWin, offered_);
        require(s.rollPhase == 0, "the offer comes after the dice");
    }

    void fromOffer(const GameState& p, const GameState& s) {
        const KeyText& key = s.lastKey;
        if (is(key, "V", "v")) {
            ++seen_.collections;
            collected_ += offered_;
            enterTurn(s, 0, 0);
            require(s.currentWin == 0, "a collected win is gone from the table");
            return;
        }
        require(s.currentWin == offered_ && total(s) == total(p), "the offer keeps the win until it is collected");
        if (is(key, "T", "t")) {
            ++seen_.doubleUps;
            where_ = Where::GUESS;
            require(s.doubleUpActive == 1, "T starts a double-up");
            return;
        }
        if (key == KEY_ESC) return openMenu(s, MenuOver::OFFER);
        require(s.doubleUpActive == p.doubleUpActive, "other keys leave the offer as it is");
    }

    void fromGuess(const GameState& p, const GameState& s) {
        const KeyText& key = s.lastKey;
        require(s.currentWin == offered_ && total(s) == total(p), "the guess keeps the win at stake");
        if (is(key, "E", "e") || is(key, "S", "s")) {
            guess_ = is(key, "E", "e") ? 1 : 2;
            require(s.guess == guess_, "E guesses small and S big");
            return enterTurn(s, 1, 0);
        }
        if (key == KEY_ESC) return openMenu(s, MenuOver::GUESS);
        require(s.doubleUpActive == 1 && s.rollPhase == 0, "other keys leave the guess as it is");
    }

    void judgeDoubleUp(const GameState& s) {
        require(s.die1 >= 1 && s.die1 <= 6 && s.die2 >= 1 && s.die2 <= 6, "a double-up die shows 1..6");
        const float sum = s.die1 + s.die2;
        const bool right = sum != 6 && (sum > 6 ? 2.0F : 1.0F) == guess_;
        if (right) {
            ++seen_.doubleUpsWon;
            require(s.currentWin == 2 * offered_, "a right guess doubles the win");
            require(s.doubleUpActive == 1, "a right guess goes on with the double-up");
            return enterOffer(s);
        }
        ++seen_.doubleUpsLost;
        enterTurn(s, 0, 0);
        require(s.currentWin == 0, "a wrong guess loses the win");
    }

    // ----- the menu and its speed setting

    void openMenu(const GameState& s, MenuOver over) {
        where_ = Where::MENU;
        menuOver_ = over;
        selection_ = 1;
        switch (over) {
            case MenuOver::TURN: ++seen_.menusInTurn; break;
            case MenuOver::OFFER: ++seen_.menusAtOffer; break;
            case MenuOver::GUESS: ++seen_.menusAtGuess; break;
            case MenuOver::GAME_OVER: ++seen_.menusAfterGameOver; break;
        }
        require(s.menuSelection == 1, "the menu opens on its first item");
    }

    void closeMenu(const GameState& s) {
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
            case MenuOver::GAME_OVER: return openMenu(s, MenuOver::GAME_OVER);
        }
    }

    void switchSound() {
        ++seen_.soundSwitches;
        sound_ = sound_ == SOUND_ON ? SOUND_OFF : SOUND_ON;
    }

    void fromMenu(const GameState& p, const GameState& s) {
        const KeyText& key = s.lastKey;
        // A new game and the exit screen start from an empty key, so the
        // ENTER that led there is never seen: a new game shows in the reset
        // selection, the exit screen in the text mode.
        if (key.empty() && selection_ == MENU_ITEM_NEW_GAME && s.menuSelection == 0) {
            ++seen_.newGames;
            return startOfGame(s);
        }
        if (key.empty() && selection_ == MENU_ITEM_EXIT && host_.screen().mode() == SCREEN_TEXT) {
            ++seen_.exits;
            where_ = Where::EXIT_WAIT;
            return;
        }
        require(total(s) == total(p) && s.currentWin == p.currentWin, "the menu moves no money");
        if (key == KEY_UP) {
            selection_ = selection_ == 1 ? 7 : selection_ - 1;
        } else if (key == KEY_DOWN) {
            selection_ = selection_ == 7 ? 1 : selection_ + 1;
        } else if (key == KEY_ESC || (key == KEY_ENTER && selection_ == MENU_ITEM_CONTINUE)) {
            return closeMenu(s);
        } else if (key == KEY_ENTER || key == KEY_LEFT || key == KEY_RIGHT) {
            if (selection_ == MENU_ITEM_SOUND) switchSound();
            if (selection_ == MENU_ITEM_SPEED) where_ = Where::SPEED;
        }
        require(s.menuSelection == static_cast<float>(selection_), "the cursor keys move the selection, wrapping at both ends");
    }

    void fromSpeed(const GameState& s) {
        const KeyText& key = s.lastKey;
        if (key == KEY_UP || key == KEY_DOWN) {
            where_ = Where::MENU;
        } else if (key == KEY_RIGHT || key == KEY_LEFT) {
            ++seen_.speedSteps;
            const int step = key == KEY_RIGHT ? 1 : -1;
            speed_ += step;
            if (speed_ < 0 || speed_ > 100) {
                ++seen_.speedWraps;
                speed_ = speed_ < 0 ? 100 : 0;
            }
        }
        require(s.menuSelection == MENU_ITEM_SPEED, "the speed setting belongs to the speed item");
    }

    void fromExitWait(const GameState& s) {
        require(s.lastKey.empty(), "the exit screen ends the run at the first key");
    }

    // Every wait for a deal polls from the same frame of the same turn loop,
    // however many turns, menus and new games came before.
    void checkDealWaitDepth() {
        const auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
        if (dealWaitFrame_ == 0) dealWaitFrame_ = frame;
        require(frame == dealWaitFrame_, "the turn loop waits for every deal at the same call depth");
    }

    // The pass drew the status panel just before it polled. Numbers are
    // overprinted, so only the cells of the new number are compared.
    void checkPanel(const GameState& s) const {
        const auto shows = [this](int row, double value) {
            const std::string text = formatNumber(value);
            return harness_.textAt(row, 12, static_cast<int>(text.size())) == text;
        };
        require(shows(22, s.money) && shows(24, s.winnings) && shows(26, s.bet),
                "the status panel shows the cash, the winnings and the bet");
    }

    // ----- what holds at every poll

    void checkAlways(const GameState& s) {
        require(s.money >= 0 && s.winnings >= 0 && s.currentWin >= 0, "no amount goes below 0");
        require(whole(s.money) && whole(s.winnings) && whole(s.currentWin), "amounts are whole markka");
        require(s.bet >= 0 && s.bet <= 5 && whole(s.bet), "the bet stays within 0..5");
        require(total(s) == START_MONEY - stakes_ + collected_,
                "cash and winnings are 20 less the stakes plus the collected wins");
        const std::array<float, 4> dice = {s.die1, s.die2, s.die3, s.lastRoll};
        for (std::size_t i = 0; i < dice.size(); ++i) {
            require(whole(dice[i]) && dice[i] >= 0 && dice[i] <= 6, "dice show 1..6, or 0 before their first roll");
            if (dice[i] != 0) rolled_[i] = true;
            require(dice[i] != 0 || !rolled_[i], "a die that has been rolled never shows 0 again in the game");
        }
        require(s.speed == static_cast<float>(speed_) && s.speed + s.dropDelay == 100,
                "the speed moves only in the speed setting, one step a key, and the delay opposite it");
        require(s.soundSetting == sound_ && (s.soundSetting == SOUND_ON || s.soundSetting == SOUND_OFF),
                R"(the sound setting is "ON " or "OFF" and changes only in the menu)");
        require(s.doubleUpActive == 0 || s.doubleUpActive == 1, "doubleUpActive is 0 or 1");
        require(s.rollPhase >= 0 && s.rollPhase <= 3, "rollPhase stays within 0..3");
        const bool textMode = harness_.screen().mode() == SCREEN_TEXT;
        require(textMode == (where_ == Where::EXIT_WAIT), "only the exit screen is in text mode");
        const bool menuShown = harness_.screen().pixel(MENU_CORNER_X, MENU_CORNER_Y) == COLOR_YELLOW;
        require(textMode || menuShown == (where_ == Where::MENU || where_ == Where::SPEED),
                "the menu is on the screen while it is open, and gone when it has closed");
        const std::uintptr_t depth = stackBase_ - host_.deepestStackAddress();
        seen_.deepestStackBytes = std::max(seen_.deepestStackBytes, depth);
        require(depth <= STACK_ALLOWANCE, "the call depth stays bounded");
    }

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

// ---------------------------------------------------------------- the runs

// A run that crashes the test program (an assertion of the standard library,
// a sanitizer report) gets no failure message, so the seed of the run in
// progress is kept ready for the signal handler or the sanitizer to print.
std::array<char, 96> crashNoteText{};
std::size_t crashNoteLength = 0;

extern "C" void printCrashNote() {
    const ssize_t written = write(STDERR_FILENO, crashNoteText.data(), crashNoteLength);
    static_cast<void>(written);
}

extern "C" void printCrashNoteAndDie(int signal) {
    printCrashNote();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

using SignalHandler = void (*)(int);

class CrashNote {
public:
    CrashNote() : previousAbort_(std::signal(SIGABRT, printCrashNoteAndDie)), previousSegv_(watchSegv()) {}
    ~CrashNote() {
        std::signal(SIGABRT, previousAbort_);
        unwatchSegv(previousSegv_);
    }
    CrashNote(const CrashNote&) = delete;
    CrashNote& operator=(const CrashNote&) = delete;

    static void runOf(std::uint64_t seed) {
        const int length = std::snprintf(crashNoteText.data(), crashNoteText.size(),
                                         "\nrandom play crashed in the run of KEILO_RANDOM_PLAY_SEED=%llu\n",
                                         static_cast<unsigned long long>(seed));
        crashNoteLength = static_cast<std::size_t>(std::max(length, 0));
    }

private:
    // AddressSanitizer reports a segmentation fault itself, then calls its
    // death callback.
    static SignalHandler watchSegv() {
#if defined(__SANITIZE_ADDRESS__)
        __sanitizer_set_death_callback(printCrashNote);
        return SIG_DFL;
#else
        return std::signal(SIGSEGV, printCrashNoteAndDie);
#endif
    }

    static void unwatchSegv(SignalHandler previous) {
#if defined(__SANITIZE_ADDRESS__)
        static_cast<void>(previous);
        __sanitizer_set_death_callback(nullptr);
#else
        std::signal(SIGSEGV, previous);
#endif
    }

    SignalHandler previousAbort_;
    SignalHandler previousSegv_;
};

struct RunResult {
    std::uint64_t keysTyped = 0;
    bool failed = false;
    std::string failure;
};

// One run of the program, from start-up to its exit, or until `keyLimit`
// keys have been typed.
RunResult playRun(std::uint64_t seed, std::uint64_t keyLimit, Coverage& seen) {
    KeyStream keys(seed);
    // Dice depend on the time of day the run starts at.
    GameHarness harness(millis(keys.below(86'000'000)));
    HeadlessHost& host = harness.host;
    Referee referee(harness, seen);
    RunResult result;
    host.setPollObserver([&] { referee.observe(); });
    host.setIdleHandler([&] {
        if (result.keysTyped < keyLimit) result.keysTyped += keys.typeChunk(host, keyLimit - result.keysTyped);
    });
    try {
        const int status = harness.game.run();
        seen.droppedKeys += host.droppedKeys();
        if (status != 0) {
            result.failed = true;
            result.failure = "the run ended with status " + std::to_string(status) + ": " + referee.describe();
        } else if (result.keysTyped < keyLimit && referee.where() != Where::EXIT_WAIT) {
            result.failed = true;
            result.failure = "the run ended away from the exit screen: " + referee.describe();
        }
    } catch (const InvariantBroken& broken) {
        result.failed = true;
        result.failure = broken.what;
    }
    if (result.failed) {
        result.failure = "seed " + std::to_string(seed) + " (replay: KEILO_RANDOM_PLAY_SEED=" + std::to_string(seed) +
                         "), " + std::to_string(result.keysTyped) + " keys typed: " + result.failure;
    }
    return result;
}

void expectEveryStateReached(const Coverage& c) {
    EXPECT_GT(c.deals, 0U);
    for (std::size_t i = 0; i < c.winsByLine.size(); ++i) EXPECT_GT(c.winsByLine[i], 0U) << "pay line " << i;
    EXPECT_GT(c.noWins, 0U);
    EXPECT_GT(c.gameOvers, 0U);
    EXPECT_GT(c.betCycles, 0U);
    EXPECT_GT(c.betCapsActed, 0U);
    EXPECT_GT(c.stakesFromWinnings, 0U);
    EXPECT_GT(c.stakesLowered, 0U);
    EXPECT_GT(c.doubleUpsWon, 0U);
    EXPECT_GT(c.doubleUpsLost, 0U);
    EXPECT_GT(c.collections, 0U);
    EXPECT_GT(c.menusInTurn, 0U);
    EXPECT_GT(c.menusAtOffer, 0U);
    EXPECT_GT(c.menusAtGuess, 0U);
    EXPECT_GT(c.menusAfterGameOver, 0U);
    EXPECT_GT(c.soundSwitches, 0U);
    EXPECT_GT(c.speedSteps, 0U);
    EXPECT_GT(c.newGames, 0U);
    EXPECT_GT(c.exits, 0U);
    EXPECT_GT(c.droppedKeys, 0U);
}

TEST(RandomPlay, RandomKeyStreamsKeepEveryRuleOfTheGame) {
    const std::uint64_t budget = environmentNumber("KEILO_RANDOM_PLAY_KEYS").value_or(DEFAULT_KEYS);
    const std::optional<std::uint64_t> replay = environmentNumber("KEILO_RANDOM_PLAY_SEED");
    const CrashNote crashes;
    Coverage seen;
    std::uint64_t typed = 0;
    std::uint64_t runs = 0;
    const auto start = std::chrono::steady_clock::now();
    for (std::uint64_t seed = replay.value_or(FIRST_SEED); typed < budget; ++seed) {
        CrashNote::runOf(seed);
        const RunResult run = playRun(seed, budget - typed, seen);
        typed += run.keysTyped;
        ++runs;
        ASSERT_FALSE(run.failed) << run.failure;
        if (replay) break;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "random play: " << typed << " keys (" << seen.droppedKeys << " dropped by a full buffer) in " << runs
              << " runs, " << seen.polls << " polls, " << seconds << " s = " << static_cast<double>(typed) / seconds
              << " keys/s\n"
              << "  deals " << seen.deals << ", wins by line " << seen.winsByLine[0] << "/" << seen.winsByLine[1] << "/"
              << seen.winsByLine[2] << "/" << seen.winsByLine[3] << "/" << seen.winsByLine[4] << ", no wins "
              << seen.noWins << ", game overs " << seen.gameOvers << "\n"
              << "  bet raised " << seen.betCycles << ", capped " << seen.betCapsActed << ", stakes lowered "
              << seen.stakesLowered << ", stakes from winnings " << seen.stakesFromWinnings << "\n"
              << "  double-ups " << seen.doubleUps << " (won " << seen.doubleUpsWon << ", lost " << seen.doubleUpsLost
              << "), collections " << seen.collections << ", biggest win " << seen.biggestWin << "\n"
              << "  menus in turn/offer/guess/game over " << seen.menusInTurn << "/" << seen.menusAtOffer << "/"
              << seen.menusAtGuess << "/" << seen.menusAfterGameOver << ", sound switches " << seen.soundSwitches
              << ", speed steps " << seen.speedSteps << " (wraps " << seen.speedWraps << "), new games "
              << seen.newGames << ", exits " << seen.exits << "\n"
              << "  deepest stack below the first poll: " << seen.deepestStackBytes << " bytes\n";
    if (!replay && budget >= KEYS_FOR_FULL_COVERAGE) expectEveryStateReached(seen);
}

}  // namespace
}  // namespace keilo::testing
