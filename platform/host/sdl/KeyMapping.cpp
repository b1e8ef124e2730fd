// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/host/sdl/KeyMapping.h"

#include "platform/CodePage437.h"

namespace keilo {

namespace {

// The keypad's cursor keys: they move only while NumLock is off; with NumLock
// on they type digits, which come as text input.
KeyText keypadCursorKey(SDL_Keycode sym) {
    switch (sym) {
        case SDLK_KP_8: return KeyText(KEY_UP);
        case SDLK_KP_2: return KeyText(KEY_DOWN);
        case SDLK_KP_4: return KeyText(KEY_LEFT);
        case SDLK_KP_6: return KeyText(KEY_RIGHT);
        case SDLK_KP_7: return KeyText(KEY_HOME);
        case SDLK_KP_1: return KeyText(KEY_END);
        case SDLK_KP_9: return KeyText(KEY_PAGE_UP);
        case SDLK_KP_3: return KeyText(KEY_PAGE_DOWN);
        case SDLK_KP_0: return KeyText(KEY_INSERT);
        case SDLK_KP_PERIOD: return KeyText(KEY_DELETE);
        default: return KeyText(KEY_NONE);
    }
}

bool isEnter(SDL_Keycode sym) { return sym == SDLK_RETURN || sym == SDLK_KP_ENTER; }

// Ctrl with a letter typed the control character of the letter, 1 for A to
// 26 for Z, whatever Shift said. With Alt, AltGr or the system key held the
// letter belongs to the window system or the layout's third level.
KeyText controlCharacterKey(const SDL_Keysym& keysym) {
    const bool ctrlOnly = (keysym.mod & KMOD_CTRL) != 0 && (keysym.mod & (KMOD_ALT | KMOD_GUI | KMOD_MODE)) == 0;
    if (!ctrlOnly || keysym.sym < SDLK_a || keysym.sym > SDLK_z) return KeyText(KEY_NONE);
    return KeyText(1, static_cast<char>(1 + keysym.sym - SDLK_a));
}

// The codes that only keys make: typed as text, the arrow on 0x1B would be
// Esc, the note on 0x0D Enter.
bool isControlCode(char code) {
    const auto byte = static_cast<unsigned char>(code);
    return byte < 0x20 || byte == 0x7F;
}

}  // namespace

bool togglesFullscreen(const SDL_Keysym& keysym) {
    return keysym.sym == SDLK_F11 || (isEnter(keysym.sym) && (keysym.mod & KMOD_ALT) != 0);
}

KeyText keyTextFromKeysym(const SDL_Keysym& keysym) {
    if (togglesFullscreen(keysym)) return KeyText(KEY_NONE);
    const SDL_Keycode sym = keysym.sym;
    if (sym >= SDLK_F1 && sym <= SDLK_F10) return functionKey(1 + static_cast<int>(sym - SDLK_F1));
    switch (sym) {
        case SDLK_ESCAPE: return KeyText(KEY_ESC);
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return KeyText(KEY_ENTER);
        case SDLK_SPACE: return KeyText(KEY_SPACE);
        case SDLK_BACKSPACE: return KeyText(KEY_BACKSPACE);
        case SDLK_TAB: return KeyText(KEY_TAB);
        case SDLK_UP: return KeyText(KEY_UP);
        case SDLK_DOWN: return KeyText(KEY_DOWN);
        case SDLK_LEFT: return KeyText(KEY_LEFT);
        case SDLK_RIGHT: return KeyText(KEY_RIGHT);
        case SDLK_HOME: return KeyText(KEY_HOME);
        case SDLK_END: return KeyText(KEY_END);
        case SDLK_PAGEUP: return KeyText(KEY_PAGE_UP);
        case SDLK_PAGEDOWN: return KeyText(KEY_PAGE_DOWN);
        case SDLK_INSERT: return KeyText(KEY_INSERT);
        case SDLK_DELETE: return KeyText(KEY_DELETE);
        default: break;
    }
    if (KeyText control = controlCharacterKey(keysym); !control.empty()) return control;
    if ((keysym.mod & KMOD_NUM) != 0) return KeyText(KEY_NONE);
    return keypadCursorKey(sym);
}

std::string keysFromTextInput(std::string_view utf8) {
    std::string keys = toCodePage437(utf8);
    std::erase_if(keys, [](char code) { return code == ' ' || isControlCode(code); });
    return keys;
}

}  // namespace keilo
