// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <SDL_keyboard.h>

#include <string>
#include <string_view>

#include "platform/Keyboard.h"

namespace keilo {

// SDL reports a key press twice: as a key (SDL_KEYDOWN) and, for keys that
// make a character, as text (SDL_TEXTINPUT). Each PC key comes from exactly
// one of the two: the control keys, Space, the cursor block, the function
// keys, the keypad's cursor keys and Ctrl+letter from the key, every other
// character from the text, where the keyboard layout, Shift and AltGr have
// been applied. (SDL gives no text for a control character.)

// The key text of a pressed key, or KEY_NONE when the key arrives as text
// input, has no PC code, or belongs to the host (see togglesFullscreen).
KeyText keyTextFromKeysym(const SDL_Keysym& keysym);

// The keys typed as SDL text input, one code page 437 byte per key:
// characters outside code page 437 are dropped, and so are the space and the
// characters on the control codes (0x00-0x1F, 0x7F), which come only as keys.
std::string keysFromTextInput(std::string_view utf8);

// Alt+Enter and F11 switch between the window and the full screen.
bool togglesFullscreen(const SDL_Keysym& keysym);

}  // namespace keilo
