// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>

namespace keilo {

// The linear congruential generator of the dice: state * 134775813 + 1
// modulo 2^32, its upper 31 bits giving a fraction in [0, 1).
class Random {
public:
    double randomUnit();
    // The time of day in seconds, rounded to single precision; its 32 bits
    // become the state.
    void seedFromClock(double secondsSinceMidnight);

    [[nodiscard]] std::uint32_t state() const { return state_; }
    void setState(std::uint32_t state) { state_ = state; }

private:
    std::uint32_t state_ = 0;
};

// A die value 1..6 from one randomUnit result, formed in double precision.
int dieFromUnit(double unit);

}  // namespace keilo
