// SPDX-License-Identifier: GPL-2.0-or-later
#include "core/Game.h"

namespace keilo {

// Gives each cue its music text and plays it unless the sound setting is off; a value outside the
// enum gives empty text.
std::string_view cueText(SoundCue cue) {
    switch (cue) {
        case CUE_DIE: return "l50<<<<c>>>>";
        case CUE_BET: return "l50<<f>>";
        case CUE_WIN: return "O2 L50eeeeeeeeee";
        case CUE_LOSS: return "T60O1<<<L20CDEDCDL10ECC";
    }
    return {};
}

void Game::playCue(SoundCue cue) {
    if (state_.soundSetting == SOUND_OFF) return;
    platform_.music.playMusic(cueText(cue));
}

}  // namespace keilo
