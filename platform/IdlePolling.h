// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>

namespace keilo {

// What one key poll saw: whether it found the buffer empty, and the screen's
// change count at the time.
struct PollSight {
    bool empty = false;
    std::uint64_t screenChanges = 0;
};

// A polling loop is idle when an empty poll follows an empty poll and the
// screen has not changed in between: the loop is only waiting for a key. A
// loop that has work to do between its polls (a deal's dice, a double-up's)
// draws in between and is never idle; the first empty poll after a key never
// is either. An idle loop's poll may wait for a key without a limit, so a
// loop that needs time to pass must change the screen between its polls. The
// rule knows nothing of how any loop is built.
[[nodiscard]] constexpr bool pollIsIdle(const PollSight& previous, const PollSight& now) {
    return previous.empty && now.empty && previous.screenChanges == now.screenChanges;
}

}  // namespace keilo
