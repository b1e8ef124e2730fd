// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/Random.h"

#include <bit>
#include <cmath>

namespace keilo {

// Steps a 32-bit state whose unsigned wraparound supplies the modulo; dividing 31 bits by 2^31
// stays below 1, so dieFromUnit cannot reach 7.
double Random::randomUnit() {
    state_ = state_ * 134775813U + 1U;
    return static_cast<double>(state_ >> 1) / 2147483648.0;
}

void Random::seedFromClock(double secondsSinceMidnight) {
    state_ = std::bit_cast<std::uint32_t>(static_cast<float>(secondsSinceMidnight));
}

int dieFromUnit(double unit) { return static_cast<int>(std::floor(6.0 * unit + 1.0)); }

}  // namespace keilo
