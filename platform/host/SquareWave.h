// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <span>

#include "platform/host/EdgeRise.h"
#include "platform/ToneTimeline.h"

namespace keilo {

// About a tenth of full scale: a square wave is loud.
inline constexpr std::int16_t SQUARE_WAVE_AMPLITUDE = 3000;
// How far the output may stray from its place behind the clock, while the
// generator is silent, before it is moved back.
inline constexpr std::int64_t SQUARE_WAVE_TOLERANCE_NANOS = 2'000'000;
// After the process was stopped or the machine slept, how far behind its
// place the output may resume: what ended before that is dropped.
inline constexpr std::int64_t SQUARE_WAVE_STALL_LIMIT_NANOS = 1'000'000'000;

// Renders the tone timeline as a square wave, sample after sample.
//
// Sample k stands for one instant of the timeline; consecutive samples are
// 1/rate apart. Every edge of the wave - a note's start and end, and its
// flips every divisor / (2 * 1193180) s from a high start - lies at its exact
// instant between two samples, as the speaker's did, and is band-limited: a
// step whose rise is the integral of a windowed sinc that reaches
// SQUARE_WAVE_EDGE_HALF_SAMPLES either side, so that the harmonics above
// half the rate, which whole-sample edges fold back as audible aliases, are
// left out. The wave passes half its step at the edge's instant, stays at
// its level between edges, and is exactly 0 more than that reach away from
// any edge. A run of notes keeps its length exactly, whatever the rate. The
// samples trail the clock by `latencyNanos`, far enough that every entry is
// on the timeline before the reach of its first edge is rendered.
//
// An output device's clock drifts against the host clock, and the audio
// thread may stall. The renderer corrects for that only while the generator
// is silent: there it moves its instant back to `latencyNanos` behind the
// clock when it has strayed more than `toleranceNanos`. Inside a run of
// notes it never skips or stretches. A device that runs fast gets ahead of
// the clock within a run and then holds at the run's end until the clock
// catches up; a text queued meanwhile begins in the next buffer. A note that
// was due before the current instant (when the output starts, or after a
// stall) plays whole from the current sample.
//
// The renderer drops nothing on its own: an output that a sound server was
// slow to start, or an audio thread held up, plays every note it fell
// behind on, in order, and moves back to its place in the next silence. Only
// when told that the process itself was stopped or the machine slept
// (resumeAfterAbsence) does its next call move the instant on to
// SQUARE_WAVE_STALL_LIMIT_NANOS behind its place: what ended before that is
// dropped, a note sounding then goes on from there. No part of a note is held
// back to sound with a later one.
//
// Each note starts its wave high; a rest and the silent steps are silent.
class SquareWaveRenderer {
public:
    SquareWaveRenderer(int sampleRate, std::int64_t latencyNanos, std::int64_t toleranceNanos,
                       std::int16_t amplitude = SQUARE_WAVE_AMPLITUDE);

    // Fills `out` with the samples after those rendered so far. `nowNanos`
    // is the host clock when they are asked for; `entries` are the
    // timeline's entries that end after neededFromStep(), oldest first.
    void render(std::span<std::int16_t> out, std::int64_t nowNanos, std::span<const ToneEntry> entries);

    // Entries starting at or before `step` were played by an earlier output
    // and are not begun again.
    void resumeAfter(std::int64_t step) { lastBegunStep_ = step; }

    // The process was stopped or the machine slept: the next call to render
    // drops what ended more than SQUARE_WAVE_STALL_LIMIT_NANOS behind.
    void resumeAfterAbsence() { dropArmed_ = true; }

    // Entries ending at or before this step are not needed any more.
    [[nodiscard]] std::int64_t neededFromStep() const;
    // Whether the samples rendered reach the start of `step`, with the whole
    // reach of the edges before it.
    [[nodiscard]] bool renderedUpTo(std::int64_t step) const;
    // The instant of the timeline that the next sample handed out stands for.
    [[nodiscard]] std::int64_t cursorNanos() const { return timeAt(nextSample_ - SQUARE_WAVE_EDGE_HALF_SAMPLES); }
    [[nodiscard]] int sampleRate() const { return rate_; }

private:
    static constexpr std::int64_t NONE = std::numeric_limits<std::int64_t>::min();
    // Samples kept ahead of the output: an edge's reach and the sample
    // itself, rounded up to a power of two.
    static constexpr int PENDING_SAMPLES = 32;
    static_assert(PENDING_SAMPLES > 2 * SQUARE_WAVE_EDGE_HALF_SAMPLES);

    [[nodiscard]] static const std::array<float, SQUARE_WAVE_EDGE_TABLE_SIZE>& edgeRise();
    [[nodiscard]] std::int64_t timeAt(std::int64_t sample) const;
    void anchor(std::int64_t sample, std::int64_t nanos);
    void begin(const ToneEntry& entry);
    void skipTo(std::int64_t nanos, std::span<const ToneEntry> entries);
    void dropEndedBefore(std::int64_t nanos, std::span<const ToneEntry> entries);
    [[nodiscard]] int levelAt(std::int64_t nanos) const;
    void addEdges(std::int64_t sample, std::int64_t fromNanos, std::int64_t toNanos);
    void addEdge(std::int64_t sample, double samplesLate, int step);
    [[nodiscard]] std::int16_t emit(std::int64_t sample);

    int rate_;
    std::int64_t latencyNanos_;
    std::int64_t toleranceNanos_;
    std::int16_t amplitude_;
    // The wave is worked out this far ahead of the samples handed out, so
    // that an edge's rise starts before its instant.
    std::int64_t leadNanos_;

    bool started_ = false;
    // The sample being worked out; the one handed out next is
    // SQUARE_WAVE_EDGE_HALF_SAMPLES before it.
    std::int64_t nextSample_ = 0;
    // Sample anchorSample_ stands for the instant anchorNanos_.
    std::int64_t anchorSample_ = 0;
    std::int64_t anchorNanos_ = 0;
    std::int64_t lastNanos_ = NONE;
    bool dropArmed_ = false;

    // The entry being rendered, and the last one begun.
    bool playing_ = false;
    ToneEntry current_;
    std::int64_t startNanos_ = 0;
    std::int64_t soundingEndNanos_ = 0;
    std::int64_t endNanos_ = NONE;
    std::int64_t lastBegunStep_ = NONE;
    // No edge of the note comes before this instant.
    std::int64_t nextEdgeNanos_ = 0;

    // The level (-1, 0, 1) of the wave with sharp edges at the last sample
    // worked out, and for the samples not handed out yet that wave and the
    // band-limited edges' difference from it.
    int level_ = 0;
    std::array<std::int8_t, PENDING_SAMPLES> sharp_{};
    std::array<float, PENDING_SAMPLES> rise_{};
    // The last sample that an edge's rise reaches.
    std::int64_t riseUntil_ = NONE;
};

}  // namespace keilo
