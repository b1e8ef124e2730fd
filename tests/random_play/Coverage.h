// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>

#include "core/state/GameState.h"
#include "core/OutcomeEvaluation.h"

namespace keilo::testing {

// The states and events of the game the random play counts, over all runs.
enum class Event : std::size_t {
    // The values serve as indices into EVENTS and into the counts, so they run from 0 without
    // gaps. A new event goes before DROPPED_KEYS, with its row at the same place in EVENTS.
    POLLS,
    DEALS,
    JACKPOTS,
    THREES_OF_A_KIND,
    STRAIGHTS,
    TWO_SIXES,
    SIXES_ON_THE_THIRD,
    NO_WINS,
    GAME_OVERS,
    BET_RAISES,
    BET_CAPS,
    STAKES_LOWERED,
    STAKES_FROM_WINNINGS,
    DOUBLE_UPS,
    DOUBLE_UPS_WON,
    DOUBLE_UPS_LOST,
    COLLECTIONS,
    MENUS_IN_TURN,
    MENUS_AT_OFFER,
    MENUS_AT_GUESS,
    MENUS_AFTER_GAME_OVER,
    SOUND_SWITCHES,
    SPEED_STEPS,
    SPEED_WRAPS,
    NEW_GAMES,
    EXITS,
    DROPPED_KEYS,
};

// Derived from the last enumerator, 26 + 1 = 27, so an event added after DROPPED_KEYS would not be
// counted here.
inline constexpr std::size_t EVENT_COUNT = static_cast<std::size_t>(Event::DROPPED_KEYS) + 1;

struct EventInfo {
    Event event;
    const char* name;
    // Whether a long run must have seen it at least once.
    bool required;
};

// A row too many does not compile. A missing one leaves a zeroed row at the end, whose event reads
// as POLLS at index 26, and eventsInOrder() rejects that.
inline constexpr const std::array<EventInfo, EVENT_COUNT> EVENTS = {{
    {Event::POLLS, "polls", false},
    {Event::DEALS, "deals", true},
    {Event::JACKPOTS, "jackpots", true},
    {Event::THREES_OF_A_KIND, "threes of a kind", true},
    {Event::STRAIGHTS, "straights", true},
    {Event::TWO_SIXES, "two sixes in front", true},
    {Event::SIXES_ON_THE_THIRD, "sixes on the third die", true},
    {Event::NO_WINS, "turns without a win", true},
    {Event::GAME_OVERS, "game overs", true},
    {Event::BET_RAISES, "bets raised", true},
    {Event::BET_CAPS, "bets capped", true},
    {Event::STAKES_LOWERED, "stakes lowered", true},
    {Event::STAKES_FROM_WINNINGS, "stakes from winnings", true},
    {Event::DOUBLE_UPS, "double-ups", false},
    {Event::DOUBLE_UPS_WON, "double-ups won", true},
    {Event::DOUBLE_UPS_LOST, "double-ups lost", true},
    {Event::COLLECTIONS, "collections", true},
    {Event::MENUS_IN_TURN, "menus in the turn loop", true},
    {Event::MENUS_AT_OFFER, "menus at the offer", true},
    {Event::MENUS_AT_GUESS, "menus at the guess", true},
    {Event::MENUS_AFTER_GAME_OVER, "menus after game over", true},
    {Event::SOUND_SWITCHES, "sound switches", true},
    {Event::SPEED_STEPS, "speed steps", true},
    {Event::SPEED_WRAPS, "speed wraps", false},
    {Event::NEW_GAMES, "new games", true},
    {Event::EXITS, "exits", true},
    {Event::DROPPED_KEYS, "keys dropped by a full buffer", true},
}};

// Runs at compile time for the assertion below, so a misplaced row stops the build instead of
// putting a wrong name to a count.
constexpr bool eventsInOrder() {
    for (std::size_t i = 0; i < EVENTS.size(); ++i) {
        if (static_cast<std::size_t>(EVENTS[i].event) != i) return false;
    }
    return true;
}
static_assert(eventsInOrder(), "EVENTS lists every event once, in the order of the enum");

// The event of the pay line a deal won on.
Event winEvent(const PayLine& line);

class Coverage {
public:
    // The index is not checked; every named event fits. `times` adds a whole total at once, as for
    // the keys dropped in a run, and 0 changes nothing.
    void count(Event event, std::uint64_t times = 1) { counts_[static_cast<std::size_t>(event)] += times; }
    [[nodiscard]] std::uint64_t seen(Event event) const { return counts_[static_cast<std::size_t>(event)]; }

    void print(std::ostream& out) const;
    // A failure for every required event that no run reached.
    void expectEveryRequiredEventSeen() const;

    // These two are open to direct assignment and untouched by count(). They last as long as the
    // Coverage, which one test shares among all its runs.
    Amount biggestWin = 0;
    std::uintptr_t deepestStackBytes = 0;

private:
    // The braces zero the counts, which count() relies on because it only adds.
    std::array<std::uint64_t, EVENT_COUNT> counts_{};
};

}  // namespace keilo::testing
