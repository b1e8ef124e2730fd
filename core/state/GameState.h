// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>

#include "platform/Keyboard.h"

namespace keilo {

// Amounts that doubling can grow without bound: every whole number up to
// 2^53 is exact, and doubling stays exact far beyond.
using Amount = double;

// The one record of all game values. Numbers are single-precision floats that
// only ever hold whole numbers; the two open-ended amounts are wider.
struct GameState {
    float money = 0;
    Amount winnings = 0;
    float bet = 0;
    Amount currentWin = 0;
    float die1 = 0;
    float die2 = 0;
    float die3 = 0;
    float lastRoll = 0;
    float rollPhase = 0;
    float doubleUpActive = 0;
    float guess = 0;
    float dieX = 0;
    float dieY = 0;
    std::string soundSetting;
    float speed = 0;
    float dropDelay = 0;
    KeyText lastKey;

    float menuSelection = 0;
    float itemColor1 = 0;
    float itemColor2 = 0;
    float itemColor3 = 0;
    float itemColor4 = 0;
    float itemColor5 = 0;
    float itemColor6 = 0;
    float itemColor7 = 0;
    float newGameRequested = 0;
};

inline constexpr const char* SOUND_ON = "ON ";
inline constexpr const char* SOUND_OFF = "OFF";

}  // namespace keilo
