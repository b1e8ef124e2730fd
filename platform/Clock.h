#pragma once

#include <cstdint>

namespace keilo {

class Host;

// The PC's interval-timer clock: 1,193,180 / 65,536 ticks per second,
// counted from local midnight.
inline constexpr std::int64_t TIMER_INPUT_HZ = 1193180;
inline constexpr std::int64_t TIMER_TICK_DIVISOR = 65536;
inline constexpr std::int64_t NANOS_PER_SECOND = 1'000'000'000;

class Clock {
public:
    explicit Clock(Host& host);

    [[nodiscard]] std::int64_t nowNanos() const;
    [[nodiscard]] std::int64_t tickCount() const;
    // Time of day in seconds (a fraction) from the tick count.
    [[nodiscard]] double secondsSinceMidnight() const;

    // Waits for round(seconds * 18.2065) changes of the tick count.
    void delaySeconds(double seconds);
    // Sleeps until the host clock reaches the deadline.
    void waitUntil(std::int64_t deadlineNanos);

    static std::int64_t ticksAt(std::int64_t nanos);
    // The first instant at which the tick count is `tick`.
    static std::int64_t tickStartNanos(std::int64_t tick);
    static std::int64_t ticksForSeconds(double seconds);

private:
    Host& host_;
};

}  // namespace keilo
