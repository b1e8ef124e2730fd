// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <limits>

namespace keilo {

// Tells when the program was away: stopped (SIGSTOP, a debugger, a
// terminal's ^Z), its cgroup frozen, or the machine asleep. A thread that
// looks on a schedule finds a stop or a freeze as a look that came late by
// its length; a sleep shows as a growth of CLOCK_BOOTTIME against
// CLOCK_MONOTONIC, which stands still in suspend. Only the clocks tell: a
// SIGCONT sent to a program that was never stopped moves neither, and a slow
// sound server holds up no look, so neither is mistaken for an absence.
class AbsenceWatch {
public:
    // How much the two clocks may drift apart between two looks without a
    // suspend; their rates are the same, so only a sleep moves them this far.
    static constexpr std::int64_t ABSENCE_WATCH_SLEEP_NANOS = 100'000'000;
    // How late a look may come without the program having been away: far
    // beyond what a busy machine delays a thread that waits on a timer.
    static constexpr std::int64_t ABSENCE_WATCH_LATE_NANOS = 300'000'000;
    // A look that was not scheduled, but woken: its lateness tells nothing.
    static constexpr std::int64_t ABSENCE_WATCH_UNSCHEDULED = std::numeric_limits<std::int64_t>::max();

    explicit AbsenceWatch(std::int64_t bootMinusMonotonicNanos) : sleptNanos_(bootMinusMonotonicNanos) {}

    // Whether the program was away since the last look: `nowNanos` and
    // `dueNanos` (when this look was scheduled for, or
    // ABSENCE_WATCH_UNSCHEDULED) on the monotonic clock, the other the two
    // clocks' difference now.
    [[nodiscard]] bool awaySinceLastLook(std::int64_t nowNanos, std::int64_t dueNanos,
                                         std::int64_t bootMinusMonotonicNanos) {
        const bool late = dueNanos != ABSENCE_WATCH_UNSCHEDULED && nowNanos - dueNanos > ABSENCE_WATCH_LATE_NANOS;
        const bool slept = bootMinusMonotonicNanos - sleptNanos_ > ABSENCE_WATCH_SLEEP_NANOS;
        sleptNanos_ = bootMinusMonotonicNanos;
        return late || slept;
    }

private:
    std::int64_t sleptNanos_;
};

}  // namespace keilo
