#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/Clock.h"
#include "platform/Host.h"
#include "platform/ToneOutput.h"

namespace keilo::testing {

inline constexpr std::int64_t MILLI = 1'000'000;
inline constexpr std::int64_t NOON = 43'200'000 * MILLI;
inline constexpr int BUFFER = 256;

// A virtual clock with an audio device beside it: while the program sleeps,
// the device asks the tone output for a buffer whenever it has played the
// last one. `speed` is the device's clock against the host's: 1.05 drains 5%
// more samples per second than it should.
class DeviceHost : public Host {
public:
    DeviceHost(int rate, double speed) : rate_(rate), speed_(speed) { output_.start(rate, BUFFER, now_); }

    void attach(KeyQueue&, const Screen&) override {}
    std::int64_t clockNanos() override { return now_; }
    void pumpEvents() override {}
    void sleepUntil(std::int64_t deadlineNanos) override {
        while (nextCallback() <= deadlineNanos) {
            now_ = std::max(now_, nextCallback());
            callback();
        }
        now_ = std::max(now_, deadlineNanos);
    }
    void waitForInput(std::int64_t deadlineNanos) override { sleepUntil(deadlineNanos); }
    void attachTones(const ToneTimeline* tones) override { output_.attachTones(tones); }

    void sleepFor(std::int64_t nanos) { sleepUntil(now_ + nanos); }
    // The audio thread gets no time until `nanos`, then goes on at its pace.
    void stallUntil(std::int64_t nanos) {
        pacedFrom_ = nanos;
        callbacks_ = 0;
    }
    // The device is closed now and opened anew at `nanos`.
    void reopenAt(std::int64_t nanos) {
        stallUntil(nanos);
        reopenPending_ = true;
    }
    // The process was stopped or the machine slept, as the host found out.
    void tellAbsence() { output_.resumeAfterAbsence(); }
    [[nodiscard]] bool outputNeeded() { return output_.needed(now_); }

    [[nodiscard]] std::int64_t bufferNanos() const { return std::int64_t{BUFFER} * 1'000'000'000 / rate_; }
    [[nodiscard]] const std::vector<std::int16_t>& samples() const { return samples_; }
    [[nodiscard]] int rate() const { return rate_; }
    // When the device asked for the buffer holding sample k.
    [[nodiscard]] std::int64_t requestNanos(std::size_t sample) const { return requests_[sample / BUFFER]; }
    // When sample k is heard: the device plays a buffer when it asks for
    // the next one.
    [[nodiscard]] std::int64_t heardNanos(std::size_t sample) const {
        return requestNanos(sample) + bufferNanos() +
               static_cast<std::int64_t>(static_cast<double>(sample % BUFFER) * 1e9 / rate_);
    }
    // When a note starting at `step` is heard from an output at its place
    // behind the clock: a buffer and the tolerance late, and a buffer more
    // while the device plays the buffer it is in.
    [[nodiscard]] std::int64_t dueNanos(std::int64_t step) const {
        return toneStepStartNanos(step) + 2 * bufferNanos() + SQUARE_WAVE_TOLERANCE_NANOS;
    }

private:
    [[nodiscard]] std::int64_t nextCallback() const {
        return pacedFrom_ + std::llround(static_cast<double>(callbacks_) * BUFFER * 1e9 / (rate_ * speed_));
    }
    void callback() {
        if (reopenPending_) output_.start(rate_, BUFFER, now_);
        reopenPending_ = false;
        std::array<std::int16_t, BUFFER> buffer{};
        output_.render(buffer, now_);
        samples_.insert(samples_.end(), buffer.begin(), buffer.end());
        requests_.push_back(now_);
        ++callbacks_;
    }

    int rate_;
    double speed_;
    std::int64_t now_ = NOON;
    ToneOutput output_;
    bool reopenPending_ = false;
    std::int64_t pacedFrom_ = NOON;
    std::int64_t callbacks_ = 0;
    std::vector<std::int16_t> samples_;
    std::vector<std::int64_t> requests_;
};

// A stretch of sounding samples and where its wave changes sign.
struct SoundRun {
    std::size_t start = 0;
    std::size_t length = 0;
    std::vector<std::size_t> flips;  // offsets from start
};

inline std::vector<SoundRun> soundingRuns(const std::vector<std::int16_t>& samples) {
    std::vector<SoundRun> runs;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] == 0) continue;
        if (i == 0 || samples[i - 1] == 0) runs.push_back({i, 0, {}});
        SoundRun& run = runs.back();
        if (run.length > 0 && samples[i] != samples[i - 1]) run.flips.push_back(run.length);
        ++run.length;
    }
    return runs;
}

inline double samplesIn(std::int64_t nanos, int rate) { return static_cast<double>(nanos) * rate / 1e9; }

inline double stepsToSamples(std::int64_t fromStep, std::int64_t toStep, int rate) {
    return samplesIn(toneStepStartNanos(toStep) - toneStepStartNanos(fromStep), rate);
}

// Checks that the runs are the sounding parts of `entries`, in order, each
// within one sample of its place relative to the first, each of its length
// and with the half period of its pitch.
inline void expectRunsMatch(const std::vector<ToneEntry>& entries, const std::vector<SoundRun>& runs, int rate) {
    std::vector<ToneEntry> notes;
    for (const ToneEntry& e : entries) {
        if (!e.isRest() && e.note.soundingSteps > 0) notes.push_back(e);
    }
    ASSERT_EQ(runs.size(), notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const double offset = static_cast<double>(runs[i].start) - static_cast<double>(runs[0].start);
        EXPECT_LT(std::abs(offset - stepsToSamples(notes[0].startStep, notes[i].startStep, rate)), 1.0) << "note " << i;
        const double length = stepsToSamples(notes[i].startStep, notes[i].soundingEndStep(), rate);
        EXPECT_LT(std::abs(static_cast<double>(runs[i].length) - length), 1.0) << "note " << i;
        const double halfPeriod = notes[i].note.divisor * static_cast<double>(rate) / (2.0 * TONE_TIMER_HZ);
        std::size_t previous = 0;
        for (const std::size_t flip : runs[i].flips) {
            EXPECT_GE(static_cast<double>(flip - previous), std::floor(halfPeriod)) << "note " << i;
            EXPECT_LE(static_cast<double>(flip - previous), std::ceil(halfPeriod)) << "note " << i;
            previous = flip;
        }
        EXPECT_LE(std::abs(static_cast<double>(runs[i].flips.size()) - runs[i].length / halfPeriod),
                  1.0 + 1.0 / halfPeriod)
            << "note " << i;
    }
}

}  // namespace keilo::testing
