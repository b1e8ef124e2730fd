// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/random_play/Coverage.h"

#include <gtest/gtest.h>

#include <ostream>

namespace keilo::testing {

// Turns the counters of the random play into a report and into test failures. winEvent picks the
// counter for a winning line, print lists the counts with the two maxima, and
// expectEveryRequiredEventSeen adds one failure for each required event still at 0.
Event winEvent(const PayLine& line) {
    struct LineEvent {
        const PayLine& line;
        Event event;
    };
    const std::array<LineEvent, 5> lines = {{
        {PAY_JACKPOT, Event::JACKPOTS},
        {PAY_THREE_OF_A_KIND, Event::THREES_OF_A_KIND},
        {PAY_STRAIGHT, Event::STRAIGHTS},
        {PAY_TWO_SIXES, Event::TWO_SIXES},
        {PAY_SIX_ON_THIRD, Event::SIXES_ON_THE_THIRD},
    }};
    for (const LineEvent& l : lines) {
        // Lines are told apart by multiplier alone, so the five must differ; of two equal ones the
        // first listed would be counted.
        if (l.line.multiplier == line.multiplier) return l.event;
    }
    ADD_FAILURE() << "no pay line of multiplier " << line.multiplier;
    // The failure is already recorded; the return value only gives the caller a valid index to
    // count.
    return Event::DEALS;
}

void Coverage::print(std::ostream& out) const {
    for (std::size_t i = 0; i < EVENTS.size(); ++i) {
        // Entries 0, 4, 8 and so on start a new line, which gives four events a row.
        out << (i % 4 == 0 ? "\n  " : ", ") << EVENTS[i].name << " " << seen(EVENTS[i].event);
    }
    out << "\n  biggest win " << biggestWin << ", deepest stack below the first poll " << deepestStackBytes
        << " bytes\n";
}

void Coverage::expectEveryRequiredEventSeen() const {
    for (const EventInfo& info : EVENTS) {
        if (!info.required) continue;
        EXPECT_GT(seen(info.event), 0U) << info.name;
    }
}

}  // namespace keilo::testing
