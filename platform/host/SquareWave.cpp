// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/host/SquareWave.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>

#include "platform/Clock.h"

namespace keilo {

namespace {

constexpr int EDGE_HALF = SQUARE_WAVE_EDGE_HALF_SAMPLES;
constexpr int EDGE_PHASES = SQUARE_WAVE_EDGE_PHASES;

}  // namespace

SquareWaveRenderer::SquareWaveRenderer(int sampleRate, std::int64_t latencyNanos, std::int64_t toleranceNanos,
                                       std::int16_t amplitude)
    : rate_(sampleRate), latencyNanos_(latencyNanos), toleranceNanos_(toleranceNanos), amplitude_(amplitude),
      leadNanos_(sampleRate > 0 ? EDGE_HALF * NANOS_PER_SECOND / sampleRate : 0) {
    if (sampleRate <= 0) throw std::invalid_argument("sample rate must be positive");
    // Worked out here rather than on the audio thread.
    static_cast<void>(edgeRise());
}

// The rise of an edge (platform/host/EdgeRise.h), worked out from the table the
// build made.
const std::array<float, SQUARE_WAVE_EDGE_TABLE_SIZE>& SquareWaveRenderer::edgeRise() {
    static const std::array<float, SQUARE_WAVE_EDGE_TABLE_SIZE> rise = decodeEdgeRise(SQUARE_WAVE_EDGE_RISE_OFFSETS);
    return rise;
}

std::int64_t SquareWaveRenderer::timeAt(std::int64_t sample) const {
    return anchorNanos_ + (sample - anchorSample_) * NANOS_PER_SECOND / rate_;
}

void SquareWaveRenderer::anchor(std::int64_t sample, std::int64_t nanos) {
    anchorSample_ = sample;
    anchorNanos_ = nanos;
}

void SquareWaveRenderer::begin(const ToneEntry& entry) {
    playing_ = true;
    current_ = entry;
    startNanos_ = toneStepStartNanos(entry.startStep);
    soundingEndNanos_ = toneStepStartNanos(entry.soundingEndStep());
    endNanos_ = toneStepStartNanos(entry.endStep());
    lastBegunStep_ = entry.startStep;
    nextEdgeNanos_ = startNanos_;
}

void SquareWaveRenderer::skipTo(std::int64_t nanos, std::span<const ToneEntry> entries) {
    anchor(nextSample_, nanos);
    lastNanos_ = nanos - NANOS_PER_SECOND / rate_;
    if (playing_ && endNanos_ <= nanos) playing_ = false;
    if (!playing_) endNanos_ = nanos;
    for (const ToneEntry& e : entries) {
        if (e.startStep <= lastBegunStep_ || toneStepStartNanos(e.startStep) > nanos) continue;
        if (toneStepStartNanos(e.endStep()) > nanos) {
            begin(e);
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

// The wave with sharp edges: 1 or -1 while the note sounds, starting high
// and flipping every half period since its start; 0 otherwise.
int SquareWaveRenderer::levelAt(std::int64_t nanos) const {
    if (!playing_ || current_.isRest() || nanos < startNanos_ || nanos >= soundingEndNanos_) return 0;
    const std::int64_t halfPeriods =
        (nanos - startNanos_) * 2 * TONE_TIMER_HZ / (std::int64_t{current_.note.divisor} * NANOS_PER_SECOND);
    return halfPeriods % 2 == 0 ? 1 : -1;
}

// The edges of the note being rendered that fall after `fromNanos` and at
// or before `toNanos`, the instant of `sample`.
void SquareWaveRenderer::addEdges(std::int64_t sample, std::int64_t fromNanos, std::int64_t toNanos) {
    if (!playing_ || current_.isRest() || soundingEndNanos_ <= startNanos_ || toNanos < nextEdgeNanos_) return;
    const double samplesPerNano = static_cast<double>(rate_) / NANOS_PER_SECOND;
    const auto late = [&](double nanos) { return (static_cast<double>(toNanos) - nanos) * samplesPerNano; };
    if (startNanos_ > fromNanos && startNanos_ <= toNanos) addEdge(sample, late(static_cast<double>(startNanos_)), 1);
    const std::int64_t from = std::max(fromNanos, startNanos_);
    const std::int64_t to = std::min(toNanos, soundingEndNanos_ - 1);
    if (to > from) {
        // Flip k comes k half periods after the start; levelAt counts them
        // the same way.
        const std::int64_t perFlip = std::int64_t{current_.note.divisor} * NANOS_PER_SECOND;
        const std::int64_t first = (from - startNanos_) * 2 * TONE_TIMER_HZ / perFlip + 1;
        const std::int64_t last = (to - startNanos_) * 2 * TONE_TIMER_HZ / perFlip;
        for (std::int64_t k = first; k <= last; ++k) {
            const double at = static_cast<double>(startNanos_) +
                              static_cast<double>(k) * static_cast<double>(perFlip) / (2.0 * TONE_TIMER_HZ);
            addEdge(sample, late(at), k % 2 == 0 ? 2 : -2);
        }
    }
    if (soundingEndNanos_ > fromNanos && soundingEndNanos_ <= toNanos) {
        addEdge(sample, late(static_cast<double>(soundingEndNanos_)), -levelAt(soundingEndNanos_ - 1));
    }
    // No edge before the next flip (its instant rounded down) or the end.
    if (toNanos >= soundingEndNanos_) {
        nextEdgeNanos_ = std::numeric_limits<std::int64_t>::max();
    } else {
        const std::int64_t perFlip = std::int64_t{current_.note.divisor} * NANOS_PER_SECOND;
        const std::int64_t next = (std::max(toNanos, startNanos_) - startNanos_) * 2 * TONE_TIMER_HZ / perFlip + 1;
        nextEdgeNanos_ = std::min(soundingEndNanos_, startNanos_ + next * perFlip / (2 * TONE_TIMER_HZ));
    }
}

// A step of `step` times the amplitude `samplesLate` samples before
// `sample` (0 <= samplesLate < 1): the sharp wave takes it at `sample`, and
// the samples within the edge's reach get the band-limited rise's difference
// from it.
void SquareWaveRenderer::addEdge(std::int64_t sample, double samplesLate, int step) {
    level_ += step;
    const double phase = std::clamp(samplesLate, 0.0, 1.0 - 1e-9) * EDGE_PHASES;
    const auto whole = static_cast<std::size_t>(phase);
    const auto part = static_cast<float>(phase - static_cast<double>(whole));
    const float height = static_cast<float>(step) * static_cast<float>(amplitude_);
    const std::array<float, SQUARE_WAVE_EDGE_TABLE_SIZE>& rise = edgeRise();
    for (int k = -EDGE_HALF; k < EDGE_HALF; ++k) {
        const std::size_t i = static_cast<std::size_t>(k + EDGE_HALF) * EDGE_PHASES + whole;
        const float value = rise[i] + part * (rise[i + 1] - rise[i]);
        const auto slot = static_cast<std::size_t>((sample + k) & (PENDING_SAMPLES - 1));
        rise_[slot] += height * (k >= 0 ? value - 1 : value);
    }
    riseUntil_ = sample + EDGE_HALF - 1;
}

// Hands out the sample EDGE_HALF before `sample`, whose edges are all in.
std::int16_t SquareWaveRenderer::emit(std::int64_t sample) {
    const auto slot = static_cast<std::size_t>((sample - EDGE_HALF) & (PENDING_SAMPLES - 1));
    // Beyond every edge's reach the wave is at its level.
    if (sample - EDGE_HALF > riseUntil_) return static_cast<std::int16_t>(sharp_[slot] * amplitude_);
    const float value = static_cast<float>(sharp_[slot]) * static_cast<float>(amplitude_) + rise_[slot];
    rise_[slot] = 0;
    return static_cast<std::int16_t>(std::lround(std::clamp(value, -32768.0F, 32767.0F)));
}

void SquareWaveRenderer::render(std::span<std::int16_t> out, std::int64_t nowNanos,
                                std::span<const ToneEntry> entries) {
    const std::int64_t firstSample = nextSample_;
    // The instant that the first sample handed out stands for, less its
    // place in the samples worked out ahead.
    const std::int64_t targetNanos = nowNanos - latencyNanos_ + leadNanos_;
    if (!started_) {
        anchor(firstSample, targetNanos);
        lastNanos_ = targetNanos - NANOS_PER_SECOND / rate_;
        started_ = true;
    }
    // Keeps the products in timeAt small; the mapping stays the same.
    while (nextSample_ - anchorSample_ >= rate_) {
        anchorSample_ += rate_;
        anchorNanos_ += NANOS_PER_SECOND;
    }
    if (playing_) {
        const auto same = std::find_if(entries.begin(), entries.end(),
                                       [this](const ToneEntry& e) { return e.startStep == current_.startStep; });
        if (same == entries.end()) {
            // Dropped by a reset before its time had come.
            playing_ = false;
            endNanos_ = timeAt(nextSample_);
        } else {
            // A reset may have cut it short.
            current_ = *same;
            soundingEndNanos_ = toneStepStartNanos(current_.soundingEndStep());
            endNanos_ = toneStepStartNanos(current_.endStep());
            nextEdgeNanos_ = std::min(nextEdgeNanos_, soundingEndNanos_);
        }
    }
    if (dropArmed_) {
        dropArmed_ = false;
        const std::int64_t oldestNanos = targetNanos - SQUARE_WAVE_STALL_LIMIT_NANOS;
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
        addEdges(sample, lastNanos_, nanos);
        const bool wasPlaying = playing_;
        const std::int64_t wasStep = current_.startStep;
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
                    anchor(sample, nextStart);
                    nanos = nextStart;
                }
                begin(*next);
            } else {
                const std::int64_t target = targetNanos + (sample - firstSample) * NANOS_PER_SECOND / rate_;
                if (nanos - target > toleranceNanos_ || target - nanos > toleranceNanos_) {
                    // Never back into what has been played, never past what is due.
                    std::int64_t wanted = std::max(target, endNanos_);
                    if (next) wanted = std::min(wanted, nextStart);
                    anchor(sample, wanted);
                    nanos = wanted;
                    if (next && nextStart <= nanos) begin(*next);
                }
            }
        }
        const bool changed = playing_ != wasPlaying || current_.startStep != wasStep;
        if (playing_ && changed) addEdges(sample, std::min(lastNanos_, nanos - 1), nanos);
        // A note dropped, cut short behind the samples or skipped into
        // steps at this sample; the timed edges keep the level otherwise.
        if (changed || sample == firstSample) {
            const int level = levelAt(nanos);
            if (level != level_) addEdge(sample, 0, level - level_);
        }
        sharp_[static_cast<std::size_t>(sample & (PENDING_SAMPLES - 1))] = static_cast<std::int8_t>(level_);
        value = emit(sample);
        lastNanos_ = nanos;
        ++nextSample_;
    }
}

std::int64_t SquareWaveRenderer::neededFromStep() const { return lastBegunStep_; }

bool SquareWaveRenderer::renderedUpTo(std::int64_t step) const {
    return started_ && timeAt(nextSample_ - 2 * EDGE_HALF) >= toneStepStartNanos(step);
}

}  // namespace keilo
