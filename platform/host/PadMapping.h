// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace keilo {

// The buttons of a game controller that play the game, by their place on the
// pad (A is the bottom face button, whatever the pad prints on it).
enum class PadButton {
    PAD_A,
    PAD_B,
    PAD_X,
    PAD_Y,
    PAD_LEFT_SHOULDER,
    PAD_RIGHT_SHOULDER,
    PAD_BACK,
    PAD_START,
    PAD_DPAD_UP,
    PAD_DPAD_DOWN,
    PAD_DPAD_LEFT,
    PAD_DPAD_RIGHT,
};

inline constexpr std::size_t PAD_BUTTON_COUNT = 12;

// One button and the key it types. Every button types one key in every
// state of the game, so that the host needs to know nothing of the game.
struct PadBinding {
    PadButton button;
    // The button's name, short enough for the browser's key pad: "A", "LB",
    // "D-pad".
    std::string_view label;
    // The button's index in the browser's standard gamepad layout.
    int standardIndex;
    // The key text the button types.
    std::string_view key;
};

// The one mapping of both hosts, in the order of the help text.
[[nodiscard]] std::span<const PadBinding, PAD_BUTTON_COUNT> padBindings();

// What --help, the manual and the README say of each button, in the order of
// padBindings(). Apart from the mapping, so that the browser build, which
// shows none of it, goes without these texts.
struct PadHelp {
    PadButton button;
    // The button's full name: "A", "LB", "D-pad up".
    std::string_view name;
    // What its key does, as the key legend names it and its key.
    std::string_view action;
};

[[nodiscard]] std::span<const PadHelp, PAD_BUTTON_COUNT> padHelp();

[[nodiscard]] const PadBinding& padBinding(PadButton button);

}  // namespace keilo
