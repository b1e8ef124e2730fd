// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/host/PadMapping.h"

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
    {PadButton::PAD_A, "A", 0, KEY_SPACE},
    {PadButton::PAD_X, "X", 2, "P"},
    {PadButton::PAD_Y, "Y", 3, "T"},
    {PadButton::PAD_B, "B", 1, "V"},
    {PadButton::PAD_LEFT_SHOULDER, "LB", 4, "E"},
    {PadButton::PAD_RIGHT_SHOULDER, "RB", 5, "S"},
    {PadButton::PAD_START, "Start", 9, KEY_ESC},
    {PadButton::PAD_BACK, "Back", 8, KEY_ENTER},
    {PadButton::PAD_DPAD_UP, "D-pad", 12, KEY_UP},
    {PadButton::PAD_DPAD_DOWN, "D-pad", 13, KEY_DOWN},
    {PadButton::PAD_DPAD_LEFT, "D-pad", 14, KEY_LEFT},
    {PadButton::PAD_DPAD_RIGHT, "D-pad", 15, KEY_RIGHT},
}};

constexpr std::array<PadHelp, PAD_BUTTON_COUNT> PAD_HELP{{
    {PadButton::PAD_A, "A", "JAKO (SPACE): deal"},
    {PadButton::PAD_X, "X", "PANOS (P): raise the bet"},
    {PadButton::PAD_Y, "Y", "TUPLAUS (T): double the win"},
    {PadButton::PAD_B, "B", "VOITON MAKSU (V): collect the win"},
    {PadButton::PAD_LEFT_SHOULDER, "LB", "PIENI (E): guess small"},
    {PadButton::PAD_RIGHT_SHOULDER, "RB", "SUURI (S): guess big"},
    {PadButton::PAD_START, "Start", "VALIKKO (ESC): open or close the menu"},
    {PadButton::PAD_BACK, "Back", "ENTER: choose in the menu"},
    {PadButton::PAD_DPAD_UP, "D-pad up", "cursor up"},
    {PadButton::PAD_DPAD_DOWN, "D-pad down", "cursor down"},
    {PadButton::PAD_DPAD_LEFT, "D-pad left", "cursor left"},
    {PadButton::PAD_DPAD_RIGHT, "D-pad right", "cursor right"},
}};

constexpr bool helpFollowsBindings() {
    for (std::size_t i = 0; i < PAD_BUTTON_COUNT; ++i) {
        if (PAD_HELP[i].button != PAD_BINDINGS[i].button) return false;
    }
    return true;
}
static_assert(helpFollowsBindings(), "the help lists the buttons as the mapping does");

}  // namespace

std::span<const PadBinding, PAD_BUTTON_COUNT> padBindings() { return PAD_BINDINGS; }

std::span<const PadHelp, PAD_BUTTON_COUNT> padHelp() { return PAD_HELP; }

const PadBinding& padBinding(PadButton button) {
    for (const PadBinding& binding : PAD_BINDINGS) {
        if (binding.button == button) return binding;
    }
    return PAD_BINDINGS.front();
}

}  // namespace keilo
