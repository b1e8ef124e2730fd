// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "platform/host/SquareWave.h"

namespace keilo::testing {

// Zero samples in a row that part two notes: more than the reach of both
// notes' edges.
inline constexpr std::size_t SOUND_RUN_GAP = 2 * SQUARE_WAVE_EDGE_HALF_SAMPLES + 2;

// A note among the samples, as fractional sample positions: where its wave
// first rises through half the amplitude, where it last falls through it,
// and where it changes sign in between.
struct SoundRun {
    double start = 0;
    double end = 0;
    std::vector<double> flips;  // offsets from start

    [[nodiscard]] double length() const { return end - start; }
};

// Taps either side of a point that the interpolation below uses.
inline constexpr int SOUND_RUN_TAPS = 32;

// The band-limited wave between the samples, at fractional position x:
// the samples' sum under sin(pi t) / (pi t), windowed (Blackman-Harris)
// over SOUND_RUN_TAPS either side.
inline double waveAt(const std::vector<std::int16_t>& samples, double x) {
    const auto centre = static_cast<std::ptrdiff_t>(std::floor(x));
    // sin(pi (x - k)) only changes its sign from one k to the next.
    const double sine = std::sin(std::numbers::pi * (x - static_cast<double>(centre)));
    double sum = 0;
    for (std::ptrdiff_t k = centre - SOUND_RUN_TAPS + 1; k <= centre + SOUND_RUN_TAPS; ++k) {
        if (k < 0 || k >= static_cast<std::ptrdiff_t>(samples.size())) continue;
        const double t = x - static_cast<double>(k);
        const double c = std::cos(std::numbers::pi * t / SOUND_RUN_TAPS);
        const double window = 0.35875 + 0.48829 * c + 0.14128 * (2 * c * c - 1) + 0.01168 * (4 * c * c - 3) * c;
        const double sinc = t == 0 ? 1 : ((centre - k) % 2 == 0 ? sine : -sine) / (std::numbers::pi * t);
        sum += samples[static_cast<std::size_t>(k)] * sinc * window;
    }
    return sum;
}

// Where the wave passes `level` between samples i - 1 and i, found by
// bisection.
inline double crossingBefore(const std::vector<std::int16_t>& samples, std::size_t i, double level) {
    double low = static_cast<double>(i) - 1;
    auto high = static_cast<double>(i);
    const bool rising = samples[i - 1] < samples[i];
    for (int step = 0; step < 24; ++step) {
        const double middle = (low + high) / 2;
        if ((waveAt(samples, middle) < level) == rising) {
            low = middle;
        } else {
            high = middle;
        }
    }
    return (low + high) / 2;
}

// The notes among the samples of a square wave of `amplitude`: stretches of
// samples apart by SOUND_RUN_GAP zeros or more.
inline std::vector<SoundRun> soundingRuns(const std::vector<std::int16_t>& samples,
                                          double amplitude = SQUARE_WAVE_AMPLITUDE) {
    std::vector<SoundRun> runs;
    const double half = amplitude / 2;
    std::size_t i = 0;
    while (i < samples.size()) {
        if (samples[i] == 0) {
            ++i;
            continue;
        }
        std::size_t end = i;
        for (std::size_t zeros = 0; end < samples.size() && zeros < SOUND_RUN_GAP; ++end) {
            zeros = samples[end] == 0 ? zeros + 1 : 0;
        }
        std::size_t first = i;
        while (first < end && std::abs(samples[first]) < half) ++first;
        std::size_t last = end;
        while (last > first && std::abs(samples[last - 1]) < half) --last;
        if (first < last) {
            SoundRun run;
            run.start = crossingBefore(samples, first, samples[first] > 0 ? half : -half);
            // A note still sounding at the end runs to it.
            run.end = last == samples.size() ? static_cast<double>(last)
                                              : crossingBefore(samples, last, samples[last - 1] > 0 ? half : -half);
            std::size_t sign = first;  // the last sample off zero
            for (std::size_t k = first + 1; k < last; ++k) {
                if (samples[k] == 0) continue;
                if ((samples[k] > 0) != (samples[sign] > 0)) {
                    const double at = k == sign + 1 ? crossingBefore(samples, k, 0) : static_cast<double>(sign + k) / 2;
                    run.flips.push_back(at - run.start);
                }
                sign = k;
            }
            runs.push_back(run);
        }
        i = end;
    }
    return runs;
}

}  // namespace keilo::testing
