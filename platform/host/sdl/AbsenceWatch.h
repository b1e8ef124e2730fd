// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>

namespace keilo {

// Tells when the program was away: stopped (SIGSTOP, a debugger, a
// terminal's ^Z) and continued, or the machine asleep. The first is counted
// by a SIGCONT handler; the second shows as a growth of CLOCK_BOOTTIME
// against CLOCK_MONOTONIC, which stands still in suspend. A slow sound
// server or device holds up neither, so neither is mistaken for an absence.
class AbsenceWatch {
public:
    // How much the two clocks may drift apart between two looks without a
    // suspend; their rates are the same, so only a sleep moves them this far.
    static constexpr std::int64_t ABSENCE_WATCH_SLEEP_NANOS = 100'000'000;

    AbsenceWatch(std::uint32_t continues, std::int64_t bootMinusMonotonicNanos)
        : continues_(continues), sleptNanos_(bootMinusMonotonicNanos) {}

    // Whether the program was away since the last look: `continues` is the
    // count of SIGCONT so far, the other the two clocks' difference now.
    [[nodiscard]] bool awaySinceLastLook(std::uint32_t continues, std::int64_t bootMinusMonotonicNanos) {
        const bool away = continues != continues_ || bootMinusMonotonicNanos - sleptNanos_ > ABSENCE_WATCH_SLEEP_NANOS;
        continues_ = continues;
        sleptNanos_ = bootMinusMonotonicNanos;
        return away;
    }

private:
    std::uint32_t continues_;
    std::int64_t sleptNanos_;
};

}  // namespace keilo
