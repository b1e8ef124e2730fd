// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace keilo {

// Whether a pipe's two descriptors still fit under the process's limit. The
// libraries open descriptors on the way (the X library its locale files, the
// sanitizers' checks a pipe): the parts of the desktop host that can do
// without theirs keep them only where this room is left.
[[nodiscard]] bool descriptorsToSpare();

}  // namespace keilo
