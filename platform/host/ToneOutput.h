// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>

#include "platform/host/SquareWave.h"
#include "platform/ToneTimeline.h"

namespace keilo {

// How long after the last note an output keeps running before it is not
// needed any more: a cue that follows another at once finds it running.
inline constexpr std::int64_t TONE_OUTPUT_LINGER_NANOS = 1'000'000'000;

// The tone timeline played on a sound output that asks for its samples
// buffer by buffer: the square-wave renderer, trailing the clock by one
// buffer and the renderer's tolerance, and the window of timeline entries it
// still needs, copied without allocating so that an audio thread may call it.
// It takes no lock of its own: a host whose output runs on another thread
// calls it under its device lock.
class ToneOutput {
public:
    // Starts rendering, at `nowNanos` on the host clock, for an output of
    // `sampleRate` that asks for `bufferFrames` samples at a time; anew after
    // an earlier output, whose notes begun are not played again.
    void start(int sampleRate, int bufferFrames, std::int64_t nowNanos);
    [[nodiscard]] bool started() const { return renderer_ != nullptr; }

    // The timeline to play, or nullptr when its owner goes away; the entries
    // still needed are kept and played to their end.
    void attachTones(const ToneTimeline* tones);

    // Fills `out` with the next samples; `nowNanos` is the host clock.
    void render(std::span<std::int16_t> out, std::int64_t nowNanos);

    // The process was stopped or the machine slept: the next render drops
    // what ended too long ago (SquareWaveRenderer::resumeAfterAbsence), also
    // when the output starts only after this call.
    void resumeAfterAbsence() { absent_ = true; }

    // Whether the output must run at `nowNanos`: notes remain to be rendered,
    // or the last one ended, or the output started, less than
    // TONE_OUTPUT_LINGER_NANOS ago. A note that fell due while the output was
    // stopped plays whole once it runs.
    [[nodiscard]] bool needed(std::int64_t nowNanos);

    // The step at which the last of the entries that end by `deadlineNanos`
    // ends, or TONE_OUTPUT_NONE.
    [[nodiscard]] std::int64_t lastEndBy(std::int64_t deadlineNanos);
    [[nodiscard]] bool renderedUpTo(std::int64_t step) const;

    [[nodiscard]] int sampleRate() const { return renderer_ ? renderer_->sampleRate() : 0; }
    [[nodiscard]] int bufferFrames() const { return bufferFrames_; }
    // One buffer, and how far the rendered samples trail the clock.
    [[nodiscard]] double bufferMillis() const;
    [[nodiscard]] double renderLatencyMillis() const;

    static constexpr std::int64_t TONE_OUTPUT_NONE = std::numeric_limits<std::int64_t>::min();

private:
    void copyWindow();

    std::unique_ptr<SquareWaveRenderer> renderer_;
    int bufferFrames_ = 0;
    std::int64_t startNanos_ = 0;
    bool absent_ = false;
    const ToneTimeline* tones_ = nullptr;
    std::array<ToneEntry, 2 * TONE_QUEUE_CAPACITY + 8> window_{};
    std::size_t windowSize_ = 0;
};

}  // namespace keilo
