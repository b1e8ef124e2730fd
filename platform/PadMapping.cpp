// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/PadMapping.h"

#include <array>

#include "platform/Keyboard.h"

namespace keilo {

namespace {

// The deal on the main button; the two choices of each prompt on a pair: to
// double (Y, the top) or collect (B, beside it), to guess small or big on the
// left or the right shoulder, as the legend lists them left to right. The
// menu, seldom opened, on Start, the button that opens a game's menu; Back
// chooses in it. The d-pad is the cursor keys everywhere, as the keyboard's
// are: the game ignores them where they mean nothing.
constexpr std::array<PadBinding, PAD_BUTTON_COUNT> PAD_BINDINGS{{
    {PadButton::PAD_A, "A", "A", 0, KEY_SPACE, "JAKO (SPACE): deal"},
    {PadButton::PAD_X, "X", "X", 2, "P", "PANOS (P): raise the bet"},
    {PadButton::PAD_Y, "Y", "Y", 3, "T", "TUPLAUS (T): double the win"},
    {PadButton::PAD_B, "B", "B", 1, "V", "VOITON MAKSU (V): collect the win"},
    {PadButton::PAD_LEFT_SHOULDER, "LB", "LB", 4, "E", "PIENI (E): guess small"},
    {PadButton::PAD_RIGHT_SHOULDER, "RB", "RB", 5, "S", "SUURI (S): guess big"},
    {PadButton::PAD_START, "Start", "Start", 9, KEY_ESC, "VALIKKO (ESC): open or close the menu"},
    {PadButton::PAD_BACK, "Back", "Back", 8, KEY_ENTER, "ENTER: choose in the menu"},
    {PadButton::PAD_DPAD_UP, "D-pad up", "D-pad", 12, KEY_UP, "cursor up"},
    {PadButton::PAD_DPAD_DOWN, "D-pad down", "D-pad", 13, KEY_DOWN, "cursor down"},
    {PadButton::PAD_DPAD_LEFT, "D-pad left", "D-pad", 14, KEY_LEFT, "cursor left"},
    {PadButton::PAD_DPAD_RIGHT, "D-pad right", "D-pad", 15, KEY_RIGHT, "cursor right"},
}};

}  // namespace

std::span<const PadBinding, PAD_BUTTON_COUNT> padBindings() { return PAD_BINDINGS; }

const PadBinding& padBinding(PadButton button) {
    for (const PadBinding& binding : PAD_BINDINGS) {
        if (binding.button == button) return binding;
    }
    return PAD_BINDINGS.front();
}

}  // namespace keilo
