// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string_view>

namespace keilo {

enum SoundCue { CUE_DIE = 1, CUE_BET = 2, CUE_WIN = 3, CUE_LOSS = 4 };

// The music text of each cue, exactly as the game plays it.
std::string_view cueText(SoundCue cue);

}  // namespace keilo
