// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/random_play/KeyStream.h"

#include <algorithm>

namespace keilo::testing {

// Draws keys from a seeded generator and places them on the host's clock. A roll of 0..99 picks
// the style of the chunk: below 4 a burst at one instant, below 10 a held key, otherwise single
// keys with gaps. A seed stands for the exact order of the draws, so adding, removing or moving a
// call of below changes what it plays.
std::uint64_t KeyStream::typeChunk(HeadlessHost& host, std::uint64_t limit) {
    const std::int64_t start = host.clockNanos();
    const std::uint64_t roll = below(100);
    std::uint64_t count = 0;
    if (roll < 4) {
        // 16 to 45 keys at one instant are more than the buffer holds, unless the limit cuts the
        // burst short.
        count = std::min<std::uint64_t>(limit, 16 + below(30));
        const std::int64_t at = start + millis(below(400));
        for (std::uint64_t i = 0; i < count; ++i) host.typeAt(at, nextKey());
    } else if (roll < 10) {
        count = std::min<std::uint64_t>(limit, 5 + below(120));
        const KeyText held = nextKey();
        std::int64_t at = start + millis(below(300));
        for (std::uint64_t i = 0; i < count; ++i, at += millis(33)) host.typeAt(at, held);
    } else {
        count = std::min<std::uint64_t>(limit, 1 + below(6));
        std::int64_t at = start;
        for (std::uint64_t i = 0; i < count; ++i) {
            at += gap();
            host.typeAt(at, nextKey());
        }
    }
    return count;
}

std::int64_t KeyStream::gap() {
    // Four gaps in ten are 0..5 ms, five are 5..304 ms and one is 300..2499 ms.
    const std::uint64_t kind = below(10);
    if (kind < 4) return millis(below(6));
    if (kind < 9) return millis(5 + below(300));
    return millis(300 + below(2200));
}

KeyText KeyStream::nextKey() {
    // Walks the weights until the pick falls inside one: 25 passes SPACE (22), leaves 3, and lands
    // in the 5 of "P".
    int pick = static_cast<int>(below(totalKeyWeight()));
    for (const WeightedKey& k : KEY_WEIGHTS) {
        if (pick >= k.weight) {
            pick -= k.weight;
            continue;
        }
        switch (k.kind) {
            case KeyKind::FIXED: return KeyText(k.key);
            case KeyKind::PRINTABLE: return KeyText(1, static_cast<char>('!' + below(94)));
            case KeyKind::FUNCTION: return functionKey(1 + static_cast<int>(below(10)));
            case KeyKind::EXTENDED: return KeyText{'\0', static_cast<char>(1 + below(255))};
            case KeyKind::CONTROL_OR_HIGH: {
                // Gives 1..31 or 127..255, the single bytes that the printable kind leaves out,
                // except for the space and 0.
                const auto code = below(2) == 0 ? 1 + below(31) : 127 + below(129);
                return KeyText(1, static_cast<char>(code));
            }
        }
    }
    return KeyText(KEY_SPACE);
}

}  // namespace keilo::testing
