// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace keilo {

// How many samples either side of its instant an edge of the square wave
// reaches.
inline constexpr int SQUARE_WAVE_EDGE_HALF_SAMPLES = 10;
// The rise of an edge, tabulated at this many points per sample.
inline constexpr int SQUARE_WAVE_EDGE_PHASES = 64;
inline constexpr std::size_t SQUARE_WAVE_EDGE_TABLE_SIZE =
    2 * SQUARE_WAVE_EDGE_HALF_SAMPLES * SQUARE_WAVE_EDGE_PHASES + 1;

// The rise of an edge is smooth, so that each of its entries lies close to
// the polynomial through the ones before it. The build stores each entry as
// the difference of its bits from those of that guess, a small number that
// packs far tighter than the entries themselves, and the program works the
// entries out from the differences once as it starts. The guess takes
// single-precision sums and differences only, which every target rounds
// alike; the table's generator checks that it gives back every bit.
class EdgeRiseGuess {
public:
    [[nodiscard]] float next() const {
        float guess = 0;
        for (std::size_t j = ORDER; j-- > 0;) guess += differences_[j];
        return guess;
    }

    void push(float value) {
        float carry = value;
        for (float& difference : differences_) {
            const float before = difference;
            difference = carry;
            carry -= before;
        }
    }

private:
    // The guess extrapolates the differences up to the fourth.
    static constexpr std::size_t ORDER = 5;
    // The entry last pushed and its differences, first to fourth.
    std::array<float, ORDER> differences_{};
};

[[nodiscard]] inline std::array<float, SQUARE_WAVE_EDGE_TABLE_SIZE> decodeEdgeRise(
    const std::array<std::int32_t, SQUARE_WAVE_EDGE_TABLE_SIZE>& offsets) {
    std::array<float, SQUARE_WAVE_EDGE_TABLE_SIZE> rise{};
    EdgeRiseGuess guess;
    for (std::size_t i = 0; i < rise.size(); ++i) {
        const auto bits = static_cast<std::uint32_t>(std::bit_cast<std::int32_t>(guess.next())) +
                          static_cast<std::uint32_t>(offsets[i]);
        rise[i] = std::bit_cast<float>(bits);
        guess.push(rise[i]);
    }
    return rise;
}

// The tabulated rise as the build stored it, one offset an entry.
extern const std::array<std::int32_t, SQUARE_WAVE_EDGE_TABLE_SIZE> SQUARE_WAVE_EDGE_RISE_OFFSETS;

}  // namespace keilo
