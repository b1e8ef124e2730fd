// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>

namespace keilo {

class Announcer;
class Host;

// The PC's interval-timer clock: 1,193,180 / 65,536 ticks per second,
// counted from local midnight.
inline constexpr std::int64_t TIMER_INPUT_HZ = 1193180;
inline constexpr std::int64_t TIMER_TICK_DIVISOR = 65536;
inline constexpr std::int64_t NANOS_PER_SECOND = 1'000'000'000;
inline constexpr std::int64_t NANOS_PER_DAY = 86'400 * NANOS_PER_SECOND;
// The PC's count starts again from 0 when it reaches this many ticks, a
// couple of milliseconds before the day's true end.
inline constexpr std::int64_t TIMER_TICKS_PER_DAY = 0x1800B0;

class Clock {
public:
    // What the screen says is told to `announcer`, if given, before every
    // wait.
    explicit Clock(Host& host, Announcer* announcer = nullptr);

    [[nodiscard]] std::int64_t nowNanos() const;
    // Ticks since the midnight before the run started. It never goes back,
    // so waits across midnight last as long as anywhere else.
    [[nodiscard]] std::int64_t tickCount() const;
    // Ticks since the last midnight: the PC's count, which wraps to 0 there.
    [[nodiscard]] std::int64_t ticksSinceMidnight() const;
    // Time of day in seconds (a fraction) from the ticks since midnight.
    [[nodiscard]] double secondsSinceMidnight() const;

    // Waits for round(seconds * 18.2065) changes of the tick count.
    void delaySeconds(double seconds);
    // Sleeps until the host clock reaches the deadline.
    void waitUntil(std::int64_t deadlineNanos);

    static std::int64_t ticksAt(std::int64_t nanos);
    // The ticks since the last midnight at `nanos`.
    static std::int64_t ticksSinceMidnightAt(std::int64_t nanos);
    // The time of day in seconds, as a count of `ticks` since midnight gives it.
    static double secondsOfTicks(std::int64_t ticks);
    // The first instant at which the tick count is `tick`.
    static std::int64_t tickStartNanos(std::int64_t tick);
    static std::int64_t ticksForSeconds(double seconds);

private:
    Host& host_;
    Announcer* announcer_;
};

}  // namespace keilo
