// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/Game.h"
#include "core/OutcomeEvaluation.h"
#include "platform/CodePage437.h"
#include "platform/Glyphs.h"
#include "platform/host/headless/HeadlessHost.h"

namespace keilo::testing {

inline constexpr std::int64_t NANOS_PER_MILLI = 1'000'000;
inline constexpr std::int64_t NOON_NANOS = 12LL * 3600 * NANOS_PER_SECOND;

// The number of cells a text fills on the screen.
inline int cellsOf(std::string_view utf8) { return static_cast<int>(toCodePage437(utf8).size()); }

// What a test does each time the game waits for a key, one after another.
using Steps = std::vector<std::function<void()>>;

inline Steps operator+(Steps first, const Steps& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

// The whole game on the headless host. `play` runs it; each step is called
// when the game waits for a key with nothing left to type, checks what it
// likes and types the next keys. When the steps run out the run ends.
class GameHarness {
public:
    explicit GameHarness(std::int64_t timeOfDayNanos = NOON_NANOS) : host(timeOfDayNanos), platform(host), game(platform) {}

    int play(std::vector<std::function<void()>> steps = {}) {
        pending_.assign(steps.begin(), steps.end());
        host.setIdleHandler([this] {
            if (pending_.empty()) return;
            auto next = std::move(pending_.front());
            pending_.pop_front();
            next();
        });
        return game.run();
    }

    void type(std::initializer_list<std::string_view> keys, std::int64_t gapNanos = NANOS_PER_MILLI) {
        host.typeKeys(keys, gapNanos);
    }
    void typeEach(const std::vector<std::string_view>& keys) {
        for (const std::string_view key : keys) type({key});
    }
    void typeTimes(std::string_view key, int times) {
        for (int i = 0; i < times; ++i) type({key});
    }
    // SPACE deals; the three passes of the turn loop between the dice each
    // use up one key, so the fillers carry the game to whatever follows.
    void deal() { type({KEY_SPACE, "x", "x", "x"}); }

    // Calls `look` at every `period` of virtual time from `from` to `to`, as
    // the game's sleeps pass it, to follow the screen through falls, cues and
    // pauses.
    void watch(std::int64_t from, std::int64_t to, std::int64_t period, const std::function<void(std::int64_t)>& look) {
        for (std::int64_t at = from; at <= to; at += period) host.probeAt(at, [look, at] { look(at); });
    }

    GameState& state() { return game.state(); }
    const Screen& screen() const { return platform.screen; }
    [[nodiscard]] std::int64_t now() { return host.clockNanos(); }
    [[nodiscard]] std::size_t stepsLeft() const { return pending_.size(); }

    // The text shown in `length` cells from (row, column), read back from the
    // pixels by matching each cell against the font.
    [[nodiscard]] std::string textAt(int row, int column, int length) const {
        std::string codes;
        for (int i = 0; i < length; ++i) codes.push_back(static_cast<char>(cellCode(row, column + i)));
        return utf8FromCodePage437(codes);
    }

    // The colour of the glyph pixels in a cell (0 when the cell is blank).
    [[nodiscard]] int cellColor(int row, int column) const {
        for (int y = 0; y < CELL_HEIGHT; ++y) {
            for (int x = 0; x < CELL_WIDTH; ++x) {
                const int p = screen().pixel(8 * (column - 1) + x, 16 * (row - 1) + y);
                if (p != COLOR_BLACK) return p;
            }
        }
        return COLOR_BLACK;
    }

    HeadlessHost host;
    Platform platform;
    Game game;

private:
    [[nodiscard]] std::uint8_t cellCode(int row, int column) const {
        std::array<std::uint8_t, GLYPH_ROWS> bits{};
        for (int y = 0; y < CELL_HEIGHT; ++y) {
            for (int x = 0; x < CELL_WIDTH; ++x) {
                if (screen().pixel(8 * (column - 1) + x, 16 * (row - 1) + y) != COLOR_BLACK) {
                    bits[y] |= static_cast<std::uint8_t>(0x80 >> x);
                }
            }
        }
        if (bits == GLYPH_BITMAPS[' ']) return ' ';
        for (int code = 0; code < 256; ++code) {
            if (GLYPH_BITMAPS[code] == bits) return static_cast<std::uint8_t>(code);
        }
        return '?';
    }

    std::deque<std::function<void()>> pending_;
};

// Plays the steps and checks that the game waited for every one of them.
inline void playAll(GameHarness& h, const Steps& steps) {
    EXPECT_EQ(h.play(steps), 0);
    EXPECT_EQ(h.stepsLeft(), 0U) << "the game stopped waiting for keys early";
}

// The dice a run started at this time of day rolls first, from the same
// generator the game seeds.
inline std::vector<int> diceForTimeOfDay(std::int64_t timeOfDayNanos, int count) {
    Random random;
    random.seedFromClock(Clock::secondsOfTicks(Clock::ticksSinceMidnightAt(timeOfDayNanos)));
    std::vector<int> dice;
    dice.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) dice.push_back(dieFromUnit(random.randomUnit()));
    return dice;
}

// The first time of day, tick by tick from `from` (noon unless told), whose
// first dice satisfy the predicate.
inline std::int64_t findTimeOfDay(int count, const std::function<bool(const std::vector<int>&)>& wanted,
                                  std::int64_t from = NOON_NANOS) {
    for (std::int64_t tick = Clock::ticksAt(from);; ++tick) {
        const std::int64_t at = Clock::tickStartNanos(tick);
        if (wanted(diceForTimeOfDay(at, count))) return at;
    }
}

inline bool diceWin(const std::vector<int>& d) { return judgeDice(d[0], d[1], d[2]).has_value(); }

// A start whose first deal ends with a six on the third die, which always wins.
inline std::int64_t winningTime(std::int64_t from = NOON_NANOS) {
    return findTimeOfDay(3, [](const std::vector<int>& d) { return d[2] == 6; }, from);
}

inline std::int64_t losingTime(std::int64_t from = NOON_NANOS) {
    return findTimeOfDay(3, [](const std::vector<int>& d) { return !diceWin(d); }, from);
}

// Where the game opens its menu: the turn loop waiting for a deal, the two
// prompts of the double-up, and the game-over state, which opens it itself.
enum class Caller { WAITING_FOR_DEAL, COLLECT_OR_DOUBLE, SMALL_OR_BIG, GAME_OVER };

inline constexpr std::array<Caller, 4> CALLERS = {Caller::WAITING_FOR_DEAL, Caller::COLLECT_OR_DOUBLE,
                                                  Caller::SMALL_OR_BIG, Caller::GAME_OVER};

inline const char* callerName(Caller caller) {
    switch (caller) {
        case Caller::WAITING_FOR_DEAL: return "waiting for a deal";
        case Caller::COLLECT_OR_DOUBLE: return "collect-or-double prompt";
        case Caller::SMALL_OR_BIG: return "small-or-big prompt";
        case Caller::GAME_OVER: return "game over";
    }
    return "";
}

// The time of day to start a game at that reaches the caller with its first deal.
inline std::int64_t timeOfDayFor(Caller caller) {
    switch (caller) {
        case Caller::WAITING_FOR_DEAL: return NOON_NANOS;
        case Caller::COLLECT_OR_DOUBLE:
        case Caller::SMALL_OR_BIG: return winningTime();
        case Caller::GAME_OVER: return losingTime();
    }
    return NOON_NANOS;
}

// The steps that bring a game started at timeOfDayFor(caller) to its first
// wait at the caller.
inline Steps reach(GameHarness& h, Caller caller) {
    switch (caller) {
        case Caller::WAITING_FOR_DEAL: return {};
        case Caller::COLLECT_OR_DOUBLE: return {[&h] { h.deal(); }};
        case Caller::SMALL_OR_BIG: return {[&h] { h.deal(); }, [&h] { h.type({"T"}); }};
        case Caller::GAME_OVER:
            return {[&h] {
                h.state().money = 0;
                h.state().winnings = 0;
                h.deal();
            }};
    }
    return {};
}

}  // namespace keilo::testing
