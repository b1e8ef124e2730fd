// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/Clock.h"

#include <cmath>

#include "platform/Announcer.h"
#include "platform/host/Host.h"

namespace keilo {

namespace {

// Nanoseconds of a day times the timer rate overflow 64 bits.
__extension__ using Wide = __int128;

constexpr Wide TICK_DENOMINATOR = static_cast<Wide>(TIMER_TICK_DIVISOR) * NANOS_PER_SECOND;

}  // namespace

Clock::Clock(Host& host, Announcer* announcer) : host_(host), announcer_(announcer) {}

std::int64_t Clock::nowNanos() const { return host_.clockNanos(); }

std::int64_t Clock::ticksAt(std::int64_t nanos) {
    const Wide scaled = static_cast<Wide>(nanos) * TIMER_INPUT_HZ;
    Wide ticks = scaled / TICK_DENOMINATOR;
    if (scaled % TICK_DENOMINATOR < 0) --ticks;
    return static_cast<std::int64_t>(ticks);
}

std::int64_t Clock::tickStartNanos(std::int64_t tick) {
    const Wide scaled = static_cast<Wide>(tick) * TICK_DENOMINATOR;
    Wide nanos = scaled / TIMER_INPUT_HZ;
    if (scaled % TIMER_INPUT_HZ > 0) ++nanos;
    return static_cast<std::int64_t>(nanos);
}

std::int64_t Clock::ticksForSeconds(double seconds) {
    return std::llround(seconds * static_cast<double>(TIMER_INPUT_HZ) / static_cast<double>(TIMER_TICK_DIVISOR));
}

std::int64_t Clock::ticksSinceMidnightAt(std::int64_t nanos) {
    return ticksAt(nanos % NANOS_PER_DAY) % TIMER_TICKS_PER_DAY;
}

double Clock::secondsOfTicks(std::int64_t ticks) {
    return static_cast<double>(ticks) * static_cast<double>(TIMER_TICK_DIVISOR) / static_cast<double>(TIMER_INPUT_HZ);
}

std::int64_t Clock::tickCount() const { return ticksAt(nowNanos()); }

std::int64_t Clock::ticksSinceMidnight() const { return ticksSinceMidnightAt(nowNanos()); }

double Clock::secondsSinceMidnight() const { return secondsOfTicks(ticksSinceMidnight()); }

// Waiting for n changes of the tick count is waiting for the start of the
// n-th tick after the current one; the host sleeps until then.
void Clock::delaySeconds(double seconds) {
    const std::int64_t changes = ticksForSeconds(seconds);
    if (changes <= 0) return;
    waitUntil(tickStartNanos(tickCount() + changes));
}

void Clock::waitUntil(std::int64_t deadlineNanos) {
    if (announcer_ != nullptr) announcer_->deliver();
    host_.sleepUntil(deadlineNanos);
}

}  // namespace keilo
