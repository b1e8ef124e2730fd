/*
 * Turns a list of timed tone entries into samples of a square wave that follows a clock. An anchor
 * pairs a sample number with a time, and timeAt extends it to other samples. render rereads the
 * entries on every call, as they may have been cut or dropped, and corrects drift between notes so
 * that a sounding note keeps its pace. lastBegunStep_ records how far the list is used up, which
 * requires entries in ascending order of startStep.
 */
#include "platform/SquareWave.h"

#include <algorithm>
#include <stdexcept>

#include "platform/Clock.h"

namespace keilo {

SquareWaveRenderer::SquareWaveRenderer(int sampleRate, std::int64_t latencyNanos, std::int64_t toleranceNanos,
                                       std::int16_t amplitude)
    : rate_(sampleRate), latencyNanos_(latencyNanos), toleranceNanos_(toleranceNanos), amplitude_(amplitude) {
    // rate_ is a divisor in timeAt, level and render, so zero must be refused here.
    if (sampleRate <= 0) throw std::invalid_argument("sample rate must be positive");
}

std::int64_t SquareWaveRenderer::timeAt(std::int64_t sample) const {
    // Multiplies before dividing to keep fractions of a second: at 48000 Hz, 24000 samples after
    // the anchor is half a second.
    return anchorNanos_ + (sample - anchorSample_) * NANOS_PER_SECOND / rate_;
}

void SquareWaveRenderer::anchor(std::int64_t sample, std::int64_t nanos) {
    anchorSample_ = sample;
    anchorNanos_ = nanos;
}

// The given sample becomes the start of the wave's phase. The note sounds until soundingEndNanos_
// and stays silent but current until endNanos_.
void SquareWaveRenderer::begin(const ToneEntry& entry, std::int64_t sample) {
    playing_ = true;
    current_ = entry;
    currentFirstSample_ = sample;
    soundingEndNanos_ = toneStepStartNanos(entry.soundingEndStep());
    endNanos_ = toneStepStartNanos(entry.endStep());
    lastBegunStep_ = entry.startStep;
}

void SquareWaveRenderer::skipTo(std::int64_t nanos, std::span<const ToneEntry> entries) {
    anchor(nextSample_, nanos);
    // Places the previous sample just before nanos, so render does not take a note starting
    // exactly there for a late one.
    lastNanos_ = nanos - NANOS_PER_SECOND / rate_;
    if (playing_ && endNanos_ <= nanos) playing_ = false;
    if (!playing_) endNanos_ = nanos;
    for (const ToneEntry& e : entries) {
        if (e.startStep <= lastBegunStep_ || toneStepStartNanos(e.startStep) > nanos) continue;
        // An entry still running at nanos is begun partway and keeps its end time; one already
        // over is merely marked as used.
        if (toneStepStartNanos(e.endStep()) > nanos) {
            begin(e, nextSample_);
        } else {
            lastBegunStep_ = e.startStep;
        }
    }
}

// Entries not begun yet that ended by `nanos` are not begun at all.
void SquareWaveRenderer::dropEndedBefore(std::int64_t nanos, std::span<const ToneEntry> entries) {
    for (const ToneEntry& e : entries) {
        if (e.startStep > lastBegunStep_ && toneStepStartNanos(e.endStep()) <= nanos) lastBegunStep_ = e.startStep;
    }
}

std::int16_t SquareWaveRenderer::level(std::int64_t sample, std::int64_t nanos) const {
    if (!playing_ || current_.isRest() || nanos >= soundingEndNanos_) return 0;
    // Half periods of 1193180 / divisor Hz completed since the note began.
    const std::int64_t halfPeriods =
        2 * (sample - currentFirstSample_) * TONE_TIMER_HZ / (static_cast<std::int64_t>(current_.note.divisor) * rate_);
    return halfPeriods % 2 == 0 ? amplitude_ : static_cast<std::int16_t>(-amplitude_);
}

void SquareWaveRenderer::render(std::span<std::int16_t> out, std::int64_t nowNanos,
                                std::span<const ToneEntry> entries) {
    const std::int64_t firstSample = nextSample_;
    // The time the first sample of this buffer should represent, latencyNanos_ behind the clock.
    const std::int64_t targetNanos = nowNanos - latencyNanos_;
    if (!started_) {
        anchor(firstSample, targetNanos);
        lastNanos_ = targetNanos - NANOS_PER_SECOND / rate_;
        started_ = true;
    }
    // Keeps the products in timeAt small; the mapping stays the same.
    while (nextSample_ - anchorSample_ >= rate_) {
        // rate_ samples last exactly one second, so moving both halves of the anchor adds no
        // rounding error.
        anchorSample_ += rate_;
        anchorNanos_ += NANOS_PER_SECOND;
    }
    if (playing_) {
        const auto same = std::find_if(entries.begin(), entries.end(),
                                       [this](const ToneEntry& e) { return e.startStep == current_.startStep; });
        if (same == entries.end()) {
            // Dropped by a reset before its time had come.
            playing_ = false;
            // Ends the dropped note at the present, so a later correction cannot move time back
            // before it.
            endNanos_ = timeAt(nextSample_);
        } else {
            // A reset may have cut it short.
            current_ = *same;
            // Only the end times are refreshed; currentFirstSample_ stays, so the wave goes on
            // without a jump in phase.
            soundingEndNanos_ = toneStepStartNanos(current_.soundingEndStep());
            endNanos_ = toneStepStartNanos(current_.endStep());
        }
    }
    if (dropArmed_) {
        dropArmed_ = false;
        const std::int64_t oldestNanos = targetNanos - SQUARE_WAVE_STALL_LIMIT_NANOS;
        // If playback itself lags beyond the limit, the mapping jumps forward. Otherwise it stays,
        // and just the unbegun entries that ended too long ago are passed over.
        if (timeAt(nextSample_) < oldestNanos) {
            skipTo(oldestNanos, entries);
        } else {
            dropEndedBefore(oldestNanos, entries);
        }
    }
    const auto nextEntry = [&]() -> const ToneEntry* {
        for (const ToneEntry& e : entries) {
            if (e.startStep > lastBegunStep_) return &e;
        }
        return nullptr;
    };

    for (std::int16_t& value : out) {
        const std::int64_t sample = nextSample_;
        std::int64_t nanos = timeAt(sample);
        // The end is exclusive, so the next note can begin on this very sample without a gap.
        if (playing_ && nanos >= endNanos_) playing_ = false;
        if (!playing_) {
            const ToneEntry* next = nextEntry();
            const std::int64_t nextStart = next ? toneStepStartNanos(next->startStep) : 0;
            if (next && nextStart <= nanos) {
                // A note begins at the first sample at or after its start.
                // One that was due before the previous sample (the output
                // has just started, or a fast device holds at the end of a
                // run) plays whole from here.
                if (nextStart <= lastNanos_) {
                    // Moves time back to the note's start, so its later end still leaves it the
                    // full length.
                    anchor(sample, nextStart);
                    nanos = nextStart;
                }
                begin(*next, sample);
            } else {
                const std::int64_t target = targetNanos + (sample - firstSample) * NANOS_PER_SECOND / rate_;
                // Small deviations are left alone. This is reached only with no note playing, so
                // the jump in time falls into silence.
                if (nanos - target > toleranceNanos_ || target - nanos > toleranceNanos_) {
                    // Never back into what has been played, never past what is due.
                    std::int64_t wanted = std::max(target, endNanos_);
                    // If the last note ended at 700 ms, 900 ms is due and the next note starts at
                    // 850 ms, time moves to 850 ms and the note begins on this sample.
                    if (next) wanted = std::min(wanted, nextStart);
                    anchor(sample, wanted);
                    nanos = wanted;
                    if (next && nextStart <= nanos) begin(*next, sample);
                }
            }
        }
        value = level(sample, nanos);
        lastNanos_ = nanos;
        ++nextSample_;
    }
}

// The entry at this step must stay in the list while it plays, because render stops a playing note
// it cannot find.
std::int64_t SquareWaveRenderer::neededFromStep() const { return lastBegunStep_; }

bool SquareWaveRenderer::renderedUpTo(std::int64_t step) const {
    // Before the first render there is no time mapping, so started_ has to be tested first.
    return started_ && cursorNanos() >= toneStepStartNanos(step);
}

}  // namespace keilo
