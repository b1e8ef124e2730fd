// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/host/ToneOutput.h"

#include <algorithm>

#include "platform/Clock.h"

namespace keilo {

// Feeds a square-wave renderer with the timeline entries it still needs. Calls that look at
// entries first refresh a fixed window from the attached timeline; with none attached, the last
// window copied goes on serving. A restart or a change of timeline therefore copies the window
// before the old renderer or timeline is let go. start must come before render, while the queries
// also answer without a renderer.
void ToneOutput::start(int sampleRate, int bufferFrames, std::int64_t nowNanos) {
    const std::int64_t begun = renderer_ ? renderer_->neededFromStep() : TONE_OUTPUT_NONE;
    if (tones_ != nullptr && renderer_) copyWindow();
    // Entries start at least one step after they are queued; trailing the
    // clock by a buffer and the tolerance leaves that step to spare.
    const std::int64_t bufferNanos = static_cast<std::int64_t>(bufferFrames) * NANOS_PER_SECOND / sampleRate;
    // 480 frames at 48000 Hz last 10 ms, so the samples trail the clock by 12 ms.
    renderer_ = std::make_unique<SquareWaveRenderer>(sampleRate, bufferNanos + SQUARE_WAVE_TOLERANCE_NANOS,
                                                     SQUARE_WAVE_TOLERANCE_NANOS);
    // On a first start this is the lowest value, which holds back no entry.
    renderer_->resumeAfter(begun);
    bufferFrames_ = bufferFrames;
    startNanos_ = nowNanos;
}

void ToneOutput::attachTones(const ToneTimeline* tones) {
    if (tones_ != nullptr && renderer_) copyWindow();
    tones_ = tones;
}

void ToneOutput::copyWindow() { windowSize_ = tones_->copyEntriesEndingAfter(renderer_->neededFromStep(), window_); }

void ToneOutput::render(std::span<std::int16_t> out, std::int64_t nowNanos) {
    if (tones_ != nullptr) copyWindow();
    // Handed on only here, as the flag may be set before a renderer exists; clearing it makes one
    // absence arm one drop.
    if (absent_) renderer_->resumeAfterAbsence();
    absent_ = false;
    renderer_->render(out, nowNanos, {window_.data(), windowSize_});
}

bool ToneOutput::needed(std::int64_t nowNanos) {
    if (!renderer_) return false;
    if (tones_ != nullptr) copyWindow();
    std::int64_t lastEnd = TONE_OUTPUT_NONE;
    for (std::size_t i = 0; i < windowSize_; ++i) {
        if (!renderer_->renderedUpTo(window_[i].endStep())) return true;
        lastEnd = std::max(lastEnd, window_[i].endStep());
    }
    // Started at 5 s with the last note ending at 7 s, the output is needed until 8 s.
    const std::int64_t quietSince =
        lastEnd == TONE_OUTPUT_NONE ? startNanos_ : std::max(startNanos_, toneStepStartNanos(lastEnd));
    return nowNanos < quietSince + TONE_OUTPUT_LINGER_NANOS;
}

std::int64_t ToneOutput::lastEndBy(std::int64_t deadlineNanos) {
    if (!renderer_) return TONE_OUTPUT_NONE;
    if (tones_ != nullptr) copyWindow();
    std::int64_t end = TONE_OUTPUT_NONE;
    for (std::size_t i = 0; i < windowSize_; ++i) {
        const std::int64_t entryEnd = window_[i].endStep();
        if (toneStepStartNanos(entryEnd) <= deadlineNanos) end = std::max(end, entryEnd);
    }
    return end;
}

bool ToneOutput::renderedUpTo(std::int64_t step) const { return renderer_ && renderer_->renderedUpTo(step); }

double ToneOutput::bufferMillis() const {
    if (!renderer_) return 0;
    return 1000.0 * bufferFrames_ / renderer_->sampleRate();
}

double ToneOutput::renderLatencyMillis() const {
    if (!renderer_) return 0;
    // Must match the latency that start gives the renderer.
    return bufferMillis() + static_cast<double>(SQUARE_WAVE_TOLERANCE_NANOS) / 1e6;
}

}  // namespace keilo
