// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace keilo {

inline constexpr int GUESS_SMALL = 1;
inline constexpr int GUESS_BIG = 2;

// A guess is right when the two dice sum below 6 (small) or above 6 (big) as
// guessed; a sum of 6 loses whatever was guessed.
bool doubleUpGuessRight(int die1, int die2, int guess);

}  // namespace keilo
