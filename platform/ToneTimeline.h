// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <pthread.h>

#include <mutex>
#include <span>
#include <vector>

namespace keilo {

// The tone generator counts time in tone steps of 2048 counts of the
// 1,193,180 Hz timer clock (about 1.7164 ms). Step 0 starts at midnight, so
// the 18.2 Hz clock ticks exactly every 32 steps: tick t starts at step 32 t.
inline constexpr std::int64_t TONE_STEP_TIMER_COUNTS = 2048;
inline constexpr std::int64_t TONE_STEPS_PER_TICK = 32;
inline constexpr std::int64_t TONE_TIMER_HZ = 1193180;
// Entries that may wait in the queue behind the one playing.
inline constexpr std::size_t TONE_QUEUE_CAPACITY = 8;
// A foreground caller goes on when the playing part has this many steps left.
inline constexpr std::int64_t TONE_FOREGROUND_TAIL_STEPS = 10;
// Entries kept after they have ended, for the sound output and for tests.
inline constexpr std::size_t TONE_HISTORY_ENTRIES = 256;
// The divisor that marks a rest.
inline constexpr std::uint16_t TONE_REST = 0;

// The first nanosecond (since midnight) of tone step `step`.
std::int64_t toneStepStartNanos(std::int64_t step);
// The tone step in progress at `nanos`.
std::int64_t toneStepAt(std::int64_t nanos);
// The first step of the first clock tick that begins after step `step`.
std::int64_t nextTickStep(std::int64_t step);

// What the notation reader hands to the generator: a pitch (or a rest) and
// how its duration splits into sound and the silence after it.
struct ToneNote {
    std::uint16_t divisor = TONE_REST;
    std::uint16_t soundingSteps = 0;
    std::uint16_t silentSteps = 0;

    friend bool operator==(const ToneNote&, const ToneNote&) = default;
};

// A note placed on the timeline: it sounds over [startStep, soundingEndStep())
// and is silent over [soundingEndStep(), endStep()).
struct ToneEntry {
    std::int64_t startStep = 0;
    ToneNote note;

    [[nodiscard]] std::int64_t soundingEndStep() const { return startStep + note.soundingSteps; }
    [[nodiscard]] std::int64_t endStep() const { return soundingEndStep() + note.silentSteps; }
    [[nodiscard]] bool isRest() const { return note.divisor == TONE_REST; }

    friend bool operator==(const ToneEntry&, const ToneEntry&) = default;
};

// The tone generator as a timeline. Every entry gets its start step when it
// is queued, from the step at which it is queued and what is already there,
// so where each note sounds never depends on who renders it or when. The
// player writes; a sound output may read from another thread at any time.
//
// The generator is shut down at first. An entry queued while it is shut down
// starts one step after the next clock tick; one queued while it is idle
// starts at the next step; one queued while entries remain follows the last
// of them without a gap. The generator shuts down at the second clock tick
// that begins after its last entry has ended.
// A POSIX mutex for the timeline's lock guards. std::mutex reports a failed
// lock by throwing std::system_error, whose messages bring printf's number
// formatting into the browser's download; a default mutex of this kind does
// not fail on a lock of its own thread's making.
class TimelineMutex {
public:
    TimelineMutex() = default;
    ~TimelineMutex() { pthread_mutex_destroy(&mutex_); }
    TimelineMutex(const TimelineMutex&) = delete;
    TimelineMutex& operator=(const TimelineMutex&) = delete;
    TimelineMutex(TimelineMutex&&) = delete;
    TimelineMutex& operator=(TimelineMutex&&) = delete;

    void lock() { pthread_mutex_lock(&mutex_); }
    void unlock() { pthread_mutex_unlock(&mutex_); }

private:
    pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
};

class ToneTimeline {
public:
    // Places `note` behind the queued entries as queued during `nowStep`
    // and returns the placed entry. Throws std::logic_error when the queue
    // is full (the caller waits for waitingCount to drop first).
    ToneEntry append(std::int64_t nowStep, const ToneNote& note);

    // Entries not yet taken by the generator at `nowStep`.
    [[nodiscard]] std::size_t waitingCount(std::int64_t nowStep) const;
    // The step at which the generator takes the oldest waiting entry; only
    // meaningful while waitingCount(nowStep) > 0.
    [[nodiscard]] std::int64_t nextTakeStep(std::int64_t nowStep) const;
    // Whether an entry queued during `nowStep` waits for the next clock tick.
    [[nodiscard]] bool startsOnTick(std::int64_t nowStep) const;
    // The first step, from `nowStep` on, at which no entry waits and the
    // playing part has at most TONE_FOREGROUND_TAIL_STEPS to go.
    [[nodiscard]] std::int64_t foregroundReturnStep(std::int64_t nowStep) const;
    // The step at which the last entry ends (lowest value when there is none).
    [[nodiscard]] std::int64_t endStep() const;
    // The step from which the generator is shut down unless more is queued.
    [[nodiscard]] std::int64_t shutdownStep() const;

    // Drops every entry not yet taken at `nowStep` and shuts the generator
    // down at the next clock tick, cutting the playing entry there.
    void reset(std::int64_t nowStep);

    // The entries kept, oldest first.
    [[nodiscard]] std::vector<ToneEntry> entries() const;
    // Copies, oldest first, the entries that end after `fromStep`, as many
    // as fit into `out`; returns how many were copied. Does not allocate.
    std::size_t copyEntriesEndingAfter(std::int64_t fromStep, std::span<ToneEntry> out) const;

private:
    static constexpr std::int64_t NEVER = std::numeric_limits<std::int64_t>::min();

    [[nodiscard]] std::deque<ToneEntry>::const_iterator firstWaitingLocked(std::int64_t nowStep) const;
    [[nodiscard]] std::size_t waitingCountLocked(std::int64_t nowStep) const;

    mutable TimelineMutex mutex_;
    std::deque<ToneEntry> entries_;
    std::int64_t endStep_ = NEVER;
    std::int64_t shutdownStep_ = NEVER;
    // False after reset: the next entry must not follow what was cut off.
    bool continuable_ = false;
};

}  // namespace keilo
