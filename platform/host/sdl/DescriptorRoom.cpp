// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/host/sdl/DescriptorRoom.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>

namespace keilo {

// Tests for room by opening a pipe and closing it again at once, so the answer holds only for that
// moment.
bool descriptorsToSpare() {
    std::array<int, 2> room{};
    if (pipe2(room.data(), O_CLOEXEC) != 0) return false;
    close(room[0]);
    close(room[1]);
    return true;
}

}  // namespace keilo
