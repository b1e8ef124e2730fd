// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/ToneTimeline.h"

#include <algorithm>
#include <stdexcept>

namespace keilo {

namespace {

// One tone step is 2048e9 / 1193180 ns, reduced to this fraction. Splitting
// the step number by the denominator keeps every product inside 64 bits.
constexpr std::int64_t STEP_NANOS_NUMERATOR = 102'400'000'000;
constexpr std::int64_t STEP_NANOS_DENOMINATOR = 59'659;
// Compares the two fractions by cross-multiplying, so a change to one constant that the others do
// not follow fails to compile.
static_assert(STEP_NANOS_NUMERATOR * TONE_TIMER_HZ == TONE_STEP_TIMER_COUNTS * 1'000'000'000 * STEP_NANOS_DENOMINATOR);

// Rounds towards minus infinity where C++ division rounds towards zero: floorDiv(-1, 32) is -1,
// not 0. Steps and instants before 0 therefore convert by the same rule as later ones.
constexpr std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// For a positive b the result lies in 0 to b - 1, so floorMod(-1, 32) is 31. The conversions below
// rely on a rest that is not negative.
constexpr std::int64_t floorMod(std::int64_t a, std::int64_t b) { return a - floorDiv(a, b) * b; }

// The second clock tick beginning after `step`.
std::int64_t secondTickAfter(std::int64_t step) { return nextTickStep(step) + TONE_STEPS_PER_TICK; }

}  // namespace

// Step 1 begins at 1716421.66 ns, so this returns 1716422.
std::int64_t toneStepStartNanos(std::int64_t step) {
    const std::int64_t whole = floorDiv(step, STEP_NANOS_DENOMINATOR);
    const std::int64_t rest = floorMod(step, STEP_NANOS_DENOMINATOR);
    // Rounded up: the first whole nanosecond at which the step has begun.
    return whole * STEP_NANOS_NUMERATOR +
           (rest * STEP_NANOS_NUMERATOR + STEP_NANOS_DENOMINATOR - 1) / STEP_NANOS_DENOMINATOR;
}

// Rounds down, to match the rounding up in toneStepStartNanos: 1716422 ns gives step 1 and 1716421
// ns still step 0, so converting a step to its start and back returns the same step.
std::int64_t toneStepAt(std::int64_t nanos) {
    const std::int64_t whole = floorDiv(nanos, STEP_NANOS_NUMERATOR);
    const std::int64_t rest = floorMod(nanos, STEP_NANOS_NUMERATOR);
    return whole * STEP_NANOS_DENOMINATOR + rest * STEP_NANOS_DENOMINATOR / STEP_NANOS_NUMERATOR;
}

// Strictly after the step given: 31 gives 32, but 32 gives 64.
std::int64_t nextTickStep(std::int64_t step) {
    return (floorDiv(step, TONE_STEPS_PER_TICK) + 1) * TONE_STEPS_PER_TICK;
}

ToneEntry ToneTimeline::append(std::int64_t nowStep, const ToneNote& note) {
    const std::lock_guard lock(mutex_);
    if (waitingCountLocked(nowStep) >= TONE_QUEUE_CAPACITY) {
        throw std::logic_error("tone queue is full");
    }
    std::int64_t start = 0;
    // An entry that ends exactly at nowStep is over, so the new one then starts at nowStep + 1 and
    // not at endStep_.
    if (continuable_ && endStep_ > nowStep) {
        start = endStep_;
    } else if (!continuable_ || nowStep >= shutdownStep_) {
        // Queued during step 40 while shut down, a note starts at step 65: the next tick is at 64.
        start = nextTickStep(nowStep) + 1;
    } else {
        start = nowStep + 1;
    }
    const ToneEntry entry{start, note};
    entries_.push_back(entry);
    while (entries_.size() > TONE_HISTORY_ENTRIES) entries_.pop_front();
    endStep_ = entry.endStep();
    // An entry ending at step 100 is followed by ticks at 128 and 160, so the shutdown falls on
    // 160.
    shutdownStep_ = secondTickAfter(endStep_);
    continuable_ = true;
    return entry;
}

// Entries are kept in the order of their start steps, so the waiting ones
// are found by bisection.
std::deque<ToneEntry>::const_iterator ToneTimeline::firstWaitingLocked(std::int64_t nowStep) const {
    return std::partition_point(entries_.begin(), entries_.end(),
                                [nowStep](const ToneEntry& e) { return e.startStep <= nowStep; });
}

// Expects mutex_ to be held. A std::mutex must not be locked twice by one thread, so append and
// waitingCount lock first and share this count.
std::size_t ToneTimeline::waitingCountLocked(std::int64_t nowStep) const {
    return static_cast<std::size_t>(entries_.end() - firstWaitingLocked(nowStep));
}

std::size_t ToneTimeline::waitingCount(std::int64_t nowStep) const {
    const std::lock_guard lock(mutex_);
    return waitingCountLocked(nowStep);
}

std::int64_t ToneTimeline::nextTakeStep(std::int64_t nowStep) const {
    const std::lock_guard lock(mutex_);
    const auto firstWaiting = firstWaitingLocked(nowStep);
    return firstWaiting == entries_.end() ? nowStep : firstWaiting->startStep;
}

bool ToneTimeline::startsOnTick(std::int64_t nowStep) const {
    const std::lock_guard lock(mutex_);
    // Follows the same conditions in the same order as the choice of start in append; the two must
    // change together.
    if (continuable_ && endStep_ > nowStep) return false;
    return !continuable_ || nowStep >= shutdownStep_;
}

std::int64_t ToneTimeline::foregroundReturnStep(std::int64_t nowStep) const {
    const std::lock_guard lock(mutex_);
    if (entries_.empty()) return nowStep;
    const ToneEntry& last = entries_.back();
    // A last entry starting at step 100 with 30 sounding steps gives 120; with 6 sounding steps it
    // gives 100, the step at which it is taken.
    if (last.startStep > nowStep) {
        // Once the last entry is taken its sounding part is the playing part.
        return last.startStep + std::max<std::int64_t>(0, last.note.soundingSteps - TONE_FOREGROUND_TAIL_STEPS);
    }
    if (nowStep < last.soundingEndStep()) {
        return std::max(nowStep, last.soundingEndStep() - TONE_FOREGROUND_TAIL_STEPS);
    }
    // The silence counts as a part of its own: if it runs from step 130 to 150, a call at 130
    // gives 140 and one at 145 gives 145.
    if (nowStep < last.endStep()) {
        return std::max(nowStep, last.endStep() - TONE_FOREGROUND_TAIL_STEPS);
    }
    return nowStep;
}

std::int64_t ToneTimeline::endStep() const {
    const std::lock_guard lock(mutex_);
    return endStep_;
}

std::int64_t ToneTimeline::shutdownStep() const {
    const std::lock_guard lock(mutex_);
    return shutdownStep_;
}

void ToneTimeline::reset(std::int64_t nowStep) {
    const std::lock_guard lock(mutex_);
    // What remains has started by nowStep, so the last entry left is the only one that may need
    // cutting.
    std::erase_if(entries_, [nowStep](const ToneEntry& e) { return e.startStep > nowStep; });
    const std::int64_t cut = nextTickStep(nowStep);
    if (!entries_.empty() && entries_.back().endStep() > cut) {
        ToneNote& playing = entries_.back().note;
        // Sound takes the available steps first and silence gets the rest. With a start at 40 and
        // the cut at 64, 24 steps are available: 20 sounding and 10 silent become 20 and 4, while
        // 30 sounding and 10 silent become 24 and 0.
        const std::int64_t available = cut - entries_.back().startStep;
        const std::int64_t sounding = std::min<std::int64_t>(playing.soundingSteps, available);
        const std::int64_t silent = std::min<std::int64_t>(playing.silentSteps, available - sounding);
        playing.soundingSteps = static_cast<std::uint16_t>(sounding);
        playing.silentSteps = static_cast<std::uint16_t>(silent);
    }
    endStep_ = entries_.empty() ? NEVER : entries_.back().endStep();
    // The minimum keeps an earlier shutdown where it was, so a reset never puts it off.
    shutdownStep_ = std::min(shutdownStep_, cut);
    continuable_ = false;
}

std::vector<ToneEntry> ToneTimeline::entries() const {
    const std::lock_guard lock(mutex_);
    return {entries_.begin(), entries_.end()};
}

std::size_t ToneTimeline::copyEntriesEndingAfter(std::int64_t fromStep, std::span<ToneEntry> out) const {
    const std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const ToneEntry& e : entries_) {
        if (count == out.size()) break;
        if (e.endStep() > fromStep) out[count++] = e;
    }
    return count;
}

}  // namespace keilo
