// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/Clock.h"
#include "platform/host/Host.h"
#include "platform/host/ToneOutput.h"
#include "tests/SoundRuns.h"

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
    // When sample position x is heard: the device plays a buffer when it
    // asks for the next one.
    [[nodiscard]] std::int64_t heardNanos(double x) const {
        const auto buffer = static_cast<std::size_t>(x) / BUFFER;
        return requests_[buffer] + bufferNanos() +
               std::llround((x - static_cast<double>(buffer * BUFFER)) * 1e9 / rate_);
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

inline double samplesIn(std::int64_t nanos, int rate) { return static_cast<double>(nanos) * rate / 1e9; }

inline double stepsToSamples(std::int64_t fromStep, std::int64_t toStep, int rate) {
    return samplesIn(toneStepStartNanos(toStep) - toneStepStartNanos(fromStep), rate);
}

// How far a note's edges as rendered may lie from their instants, in
// samples: the sample grid puts them up to a sample off, band-limited edges
// at their instants pass their middle within a few hundredths for the
// cues' notes. (Notes of several kHz, whose harmonics lie close to half the rate,
// tell their edges less sharply; the renderer's tests give their own.)
inline constexpr double EDGE_TOLERANCE_SAMPLES = 0.1;

// Checks that the runs are the sounding parts of `entries`, in order, each
// at its place relative to the first, of its length, and changing sign
// every half period of its pitch from its start.
inline void expectRunsMatch(const std::vector<ToneEntry>& entries, const std::vector<SoundRun>& runs, int rate,
                            double tolerance = EDGE_TOLERANCE_SAMPLES) {
    std::vector<ToneEntry> notes;
    for (const ToneEntry& e : entries) {
        if (!e.isRest() && e.note.soundingSteps > 0) notes.push_back(e);
    }
    ASSERT_EQ(runs.size(), notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const double offset = runs[i].start - runs[0].start;
        EXPECT_NEAR(offset, stepsToSamples(notes[0].startStep, notes[i].startStep, rate), tolerance)
            << "note " << i;
        const double length = stepsToSamples(notes[i].startStep, notes[i].soundingEndStep(), rate);
        EXPECT_NEAR(runs[i].length(), length, tolerance) << "note " << i;
        const double halfPeriod = notes[i].note.divisor * static_cast<double>(rate) / (2.0 * TONE_TIMER_HZ);
        // A flip closer to the end than a sample merges with the end's edge.
        const auto flips = static_cast<std::size_t>(std::ceil((length - 1) / halfPeriod)) - 1;
        ASSERT_GE(runs[i].flips.size(), flips) << "note " << i;
        EXPECT_LE(runs[i].flips.size(), flips + 1) << "note " << i;
        for (std::size_t k = 0; k < flips; ++k) {
            ASSERT_NEAR(runs[i].flips[k], static_cast<double>(k + 1) * halfPeriod, tolerance)
                << "note " << i << ", flip " << k + 1;
        }
    }
}

}  // namespace keilo::testing
