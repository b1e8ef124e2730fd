// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <fftw3.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <span>

#include "platform/ToneTimeline.h"

namespace keilo::testing {

// Below this the energy of a tone's aliases is counted: what a listener
// hears of them.
inline constexpr double HARMONICS_AUDIBLE_HZ = 16000;
// Bins either side of a harmonic that its own energy spreads over: the main
// lobe of the four-term Blackman-Harris window, and one bin more.
inline constexpr int HARMONICS_NEAR_BINS = 5;

// The samples of a square wave of timer divisor `divisor` are the tone's odd
// harmonics (1193180 / divisor Hz and its odd multiples) and nothing else;
// what lies elsewhere below HARMONICS_AUDIBLE_HZ is aliasing. Returns that
// energy against all of the samples' energy, in dB, taken over `samples`
// with a Blackman-Harris window, or +inf when `samples` is too short to
// tell the harmonics apart.
inline double offHarmonicDecibels(std::span<const std::int16_t> samples, int rate, std::uint16_t divisor) {
    const std::size_t n = samples.size();
    const double binHz = static_cast<double>(rate) / static_cast<double>(n);
    const double fundamental = static_cast<double>(TONE_TIMER_HZ) / divisor;
    if (n < 64 || 2 * fundamental < 2.0 * (HARMONICS_NEAR_BINS + 1) * binHz) return std::numeric_limits<double>::infinity();

    const std::unique_ptr<double, decltype(&fftw_free)> in(fftw_alloc_real(n), &fftw_free);
    const std::unique_ptr<fftw_complex, decltype(&fftw_free)> out(fftw_alloc_complex(n / 2 + 1), &fftw_free);
    const std::unique_ptr<fftw_plan_s, decltype(&fftw_destroy_plan)> plan(
        fftw_plan_dft_r2c_1d(static_cast<int>(n), in.get(), out.get(), FFTW_ESTIMATE), &fftw_destroy_plan);
    constexpr double TWO_PI = 2 * std::numbers::pi;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = TWO_PI * static_cast<double>(i) / static_cast<double>(n);
        const double window = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
        in.get()[i] = window * samples[i];
    }
    fftw_execute(plan.get());

    double all = 0;
    double off = 0;
    for (std::size_t bin = 0; bin <= n / 2; ++bin) {
        const double energy = out.get()[bin][0] * out.get()[bin][0] + out.get()[bin][1] * out.get()[bin][1];
        all += energy;
        const double hz = static_cast<double>(bin) * binHz;
        if (hz >= HARMONICS_AUDIBLE_HZ) continue;
        // Within [2k, 2k + 2) times the fundamental the nearest odd
        // harmonic is the (2k + 1)th.
        const double nearest = std::abs(hz - (2 * std::floor(hz / (2 * fundamental)) + 1) * fundamental);
        if (nearest > HARMONICS_NEAR_BINS * binHz) off += energy;
    }
    return 10 * std::log10(off / all);
}

}  // namespace keilo::testing
