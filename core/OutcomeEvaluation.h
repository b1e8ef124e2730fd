// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <optional>
#include <string_view>

namespace keilo {

// A winning line of the pay table and the message that announces it: the
// first piece, the amount, the second piece.
struct PayLine {
    int multiplier;
    std::string_view firstPiece;
    std::string_view secondPiece;
};

inline constexpr PayLine PAY_JACKPOT{40, "        PÄÄVOITTO ! VOITIT", "MK !         "};
inline constexpr PayLine PAY_THREE_OF_A_KIND{12, "         KOLME SAMAA ! VOITIT", "MK !      "};
inline constexpr PayLine PAY_STRAIGHT{3, "        SUORA ! VOITIT", "MK !              "};
inline constexpr PayLine PAY_TWO_SIXES{5, "      KAKSI KUUTOSTA ! VOITIT", "MK !             "};
inline constexpr PayLine PAY_SIX_ON_THIRD{1, "         KUUTONEN ! VOITIT", "MK !         "};

inline constexpr std::string_view MESSAGE_NO_WIN = "              EI VOITTOJA                          ";
inline constexpr std::string_view MESSAGE_GAME_OVER = "            GAME OVER !                     ";

// The first line of the pay table that the dice match, in the order jackpot,
// three of a kind, straight (left to right only), two sixes in front, a six
// on the third die; nothing when they win nothing.
std::optional<PayLine> judgeDice(int die1, int die2, int die3);

}  // namespace keilo
