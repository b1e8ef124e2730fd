// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <string_view>

#include "platform/Keyboard.h"
#include "platform/host/headless/HeadlessHost.h"
#include "tests/GameHarness.h"

namespace keilo::testing {

// Keys the game reads, and everything else a player's fingers may hit.
enum class KeyKind { FIXED, PRINTABLE, FUNCTION, EXTENDED, CONTROL_OR_HIGH };

struct WeightedKey {
    int weight;
    KeyKind kind;
    std::string_view key;
};

inline constexpr std::array<WeightedKey, 22> KEY_WEIGHTS = {{
    {22, KeyKind::FIXED, KEY_SPACE},
    {5, KeyKind::FIXED, "P"},
    {3, KeyKind::FIXED, "p"},
    {5, KeyKind::FIXED, "T"},
    {3, KeyKind::FIXED, "t"},
    {6, KeyKind::FIXED, "V"},
    {3, KeyKind::FIXED, "v"},
    {3, KeyKind::FIXED, "E"},
    {2, KeyKind::FIXED, "e"},
    {4, KeyKind::FIXED, "S"},
    {2, KeyKind::FIXED, "s"},
    {3, KeyKind::FIXED, KEY_ESC},
    {2, KeyKind::FIXED, KEY_ENTER},
    {3, KeyKind::FIXED, KEY_UP},
    {3, KeyKind::FIXED, KEY_DOWN},
    {3, KeyKind::FIXED, KEY_LEFT},
    {3, KeyKind::FIXED, KEY_RIGHT},
    {1, KeyKind::FIXED, KEY_HOME},
    {6, KeyKind::PRINTABLE, {}},
    {1, KeyKind::FUNCTION, {}},
    {1, KeyKind::EXTENDED, {}},
    {1, KeyKind::CONTROL_OR_HIGH, {}},
}};

inline constexpr int totalKeyWeight() {
    int sum = 0;
    for (const WeightedKey& k : KEY_WEIGHTS) sum += k.weight;
    return sum;
}

inline std::int64_t millis(std::uint64_t count) { return static_cast<std::int64_t>(count) * NANOS_PER_MILLI; }

// A seeded stream of keys, typed in chunks whenever the game runs out of
// keys: single keys at random gaps (so that many arrive during falls, cues
// and pauses), keys held down at the typematic rate, and bursts typed at one
// instant that overflow the 15-key buffer.
class KeyStream {
public:
    explicit KeyStream(std::uint64_t seed) : random_(seed) {}

    // Types one chunk of at most `limit` keys; returns how many.
    std::uint64_t typeChunk(HeadlessHost& host, std::uint64_t limit);

    std::uint64_t below(std::uint64_t n) { return random_() % n; }

private:
    std::int64_t gap();
    KeyText nextKey();

    std::mt19937_64 random_;
};

}  // namespace keilo::testing
