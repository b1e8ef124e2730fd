// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/Keyboard.h"
#include "platform/host/sdl/KeyMapping.h"

namespace keilo {
namespace {

// Runs tables of SDL key events and text input through the key mapping and compares the key texts
// that come out. Keys come by two routes: keyTextFromKeysym turns a keycode and its modifiers into
// a text, and keysFromTextInput turns typed UTF-8 into code page 437 bytes. What one route
// delivers, the other has to leave out, so letters, digits and the space stand in the tables of
// both. togglesFullscreen takes the same events and picks out those meant for the host.
SDL_Keysym keysym(SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
    // The braces zero the other fields, so a case rests on sym and mod alone and the scancode
    // stays 0.
    SDL_Keysym key{};
    key.sym = sym;
    key.mod = mod;
    return key;
}

// Writes each byte as a decimal number and a space: the two bytes of F1 become "0 59 ", which a
// failure message can show, while an empty text stays empty.
std::string printable(std::string_view text) {
    std::string out;
    // Without the cast, a platform with signed char would print byte 0x84 as -124 instead of 132.
    for (const char c : text) out += std::to_string(static_cast<unsigned char>(c)) + " ";
    return out;
}

struct KeyCase {
    const char* name;
    SDL_Keycode sym;
    Uint16 mod;
    // A view of a literal or a KEY_ constant, not a copy. A text that starts with a zero byte
    // needs its length spelled out, as a view made from a plain literal ends at the first zero.
    std::string_view expected;
};

TEST(KeyMapping, KeysGiveThePcKeyTexts) {
    // Ctrl with a letter gives the letter's place in the alphabet: A is 1, C is 3 and Z is 26, or
    // 0x1A. M is 13, the same byte as Enter. The function keys here are a zero and 58 plus their
    // number, so F5 ends in 63, the character '?'.
    const KeyCase cases[] = {
        {"Esc", SDLK_ESCAPE, KMOD_NONE, KEY_ESC},
        {"Enter", SDLK_RETURN, KMOD_NONE, KEY_ENTER},
        {"keypad Enter", SDLK_KP_ENTER, KMOD_NUM, KEY_ENTER},
        {"Shift+Enter", SDLK_RETURN, KMOD_LSHIFT, KEY_ENTER},
        {"Ctrl+Enter", SDLK_RETURN, KMOD_LCTRL, KEY_ENTER},
        {"Space", SDLK_SPACE, KMOD_NONE, KEY_SPACE},
        {"Shift+Space", SDLK_SPACE, KMOD_RSHIFT, KEY_SPACE},
        {"Backspace", SDLK_BACKSPACE, KMOD_NONE, KEY_BACKSPACE},
        {"Tab", SDLK_TAB, KMOD_NONE, KEY_TAB},
        {"Up", SDLK_UP, KMOD_NONE, KEY_UP},
        {"Down", SDLK_DOWN, KMOD_NUM, KEY_DOWN},
        {"Left", SDLK_LEFT, KMOD_NONE, KEY_LEFT},
        {"Shift+Right", SDLK_RIGHT, KMOD_LSHIFT, KEY_RIGHT},
        {"Home", SDLK_HOME, KMOD_NONE, KEY_HOME},
        {"End", SDLK_END, KMOD_NONE, KEY_END},
        {"Page Up", SDLK_PAGEUP, KMOD_NONE, KEY_PAGE_UP},
        {"Page Down", SDLK_PAGEDOWN, KMOD_NONE, KEY_PAGE_DOWN},
        {"Insert", SDLK_INSERT, KMOD_NONE, KEY_INSERT},
        {"Delete", SDLK_DELETE, KMOD_NUM, KEY_DELETE},
        {"keypad 8, NumLock off", SDLK_KP_8, KMOD_NONE, KEY_UP},
        {"keypad 2, NumLock off", SDLK_KP_2, KMOD_NONE, KEY_DOWN},
        {"keypad 4, NumLock off", SDLK_KP_4, KMOD_NONE, KEY_LEFT},
        {"keypad 6, NumLock off", SDLK_KP_6, KMOD_LSHIFT, KEY_RIGHT},
        {"keypad 7, NumLock off", SDLK_KP_7, KMOD_NONE, KEY_HOME},
        {"keypad 1, NumLock off", SDLK_KP_1, KMOD_NONE, KEY_END},
        {"keypad 9, NumLock off", SDLK_KP_9, KMOD_NONE, KEY_PAGE_UP},
        {"keypad 3, NumLock off", SDLK_KP_3, KMOD_NONE, KEY_PAGE_DOWN},
        {"keypad 0, NumLock off", SDLK_KP_0, KMOD_NONE, KEY_INSERT},
        {"keypad point, NumLock off", SDLK_KP_PERIOD, KMOD_NONE, KEY_DELETE},
        {"F1", SDLK_F1, KMOD_NONE, std::string_view("\0;", 2)},
        {"F5", SDLK_F5, KMOD_NONE, std::string_view("\0?", 2)},
        {"F10", SDLK_F10, KMOD_NONE, std::string_view("\0D", 2)},
        {"Ctrl+A", SDLK_a, KMOD_LCTRL, "\x01"},
        {"Ctrl+Shift+C", SDLK_c, KMOD_RCTRL | KMOD_LSHIFT, "\x03"},
        {"Ctrl+M, the character of Enter", SDLK_m, KMOD_LCTRL, KEY_ENTER},
        {"Ctrl+Z with NumLock on", SDLK_z, KMOD_LCTRL | KMOD_NUM, "\x1a"},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(printable(keyTextFromKeysym(keysym(c.sym, c.mod))), printable(c.expected));
    }
}

TEST(KeyMapping, KeysLeftToTextInputOrTheHostGiveNothing) {
    // A plain letter answered here as well would be typed twice, once per route. Ctrl together
    // with Alt or KMOD_MODE is no control code, because some layouts report AltGr that way.
    const KeyCase cases[] = {
        {"letter", SDLK_a, KMOD_NONE, KEY_NONE},
        {"Shift+letter", SDLK_a, KMOD_LSHIFT, KEY_NONE},
        {"digit", SDLK_1, KMOD_NONE, KEY_NONE},
        {"keypad 8, NumLock on", SDLK_KP_8, KMOD_NUM, KEY_NONE},
        {"keypad point, NumLock on", SDLK_KP_PERIOD, KMOD_NUM, KEY_NONE},
        {"keypad plus", SDLK_KP_PLUS, KMOD_NONE, KEY_NONE},
        {"keypad 5, NumLock off", SDLK_KP_5, KMOD_NONE, KEY_NONE},
        {"F11", SDLK_F11, KMOD_NONE, KEY_NONE},
        {"F12", SDLK_F12, KMOD_NONE, KEY_NONE},
        {"Alt+Enter", SDLK_RETURN, KMOD_LALT, KEY_NONE},
        {"Alt+keypad Enter", SDLK_KP_ENTER, KMOD_RALT, KEY_NONE},
        {"left Shift", SDLK_LSHIFT, KMOD_LSHIFT, KEY_NONE},
        {"NumLock", SDLK_NUMLOCKCLEAR, KMOD_NONE, KEY_NONE},
        {"Ctrl+Alt+letter", SDLK_a, KMOD_LCTRL | KMOD_LALT, KEY_NONE},
        {"AltGr+letter", SDLK_e, KMOD_LCTRL | KMOD_MODE, KEY_NONE},
        {"Ctrl+digit", SDLK_2, KMOD_LCTRL, KEY_NONE},
        {"left Ctrl alone", SDLK_LCTRL, KMOD_LCTRL, KEY_NONE},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(printable(keyTextFromKeysym(keysym(c.sym, c.mod))), printable(c.expected));
    }
}

TEST(KeyMapping, AltEnterAndF11SwitchTheFullScreen) {
    EXPECT_TRUE(togglesFullscreen(keysym(SDLK_RETURN, KMOD_LALT)));
    // The NumLock bit comes along with Alt, so the modifiers have to be tested bit by bit and not
    // compared as a whole.
    EXPECT_TRUE(togglesFullscreen(keysym(SDLK_KP_ENTER, KMOD_RALT | KMOD_NUM)));
    EXPECT_TRUE(togglesFullscreen(keysym(SDLK_F11)));
    EXPECT_TRUE(togglesFullscreen(keysym(SDLK_F11, KMOD_LSHIFT)));
    EXPECT_FALSE(togglesFullscreen(keysym(SDLK_RETURN)));
    EXPECT_FALSE(togglesFullscreen(keysym(SDLK_RETURN, KMOD_LCTRL)));
    // Alt counts only together with an Enter key.
    EXPECT_FALSE(togglesFullscreen(keysym(SDLK_F10, KMOD_LALT)));
}

TEST(KeyMapping, TextInputGivesCodePage437Keys) {
    const struct {
        const char* utf8;
        std::string_view expected;
    } cases[] = {
        {"a", "a"},
        {"Q", "Q"},
        {"ä", "\x84"},
        {"Ä", "\x8E"},
        {"ö", "\x94"},
        {"é!", "\x82!"},
        {"€", ""},       // not in code page 437
        {"a€b", "ab"},
        {" ", ""},       // the space comes as a key
        {"1 2", "12"},
        // Characters on code page 437's control codes: Esc, Enter, Backspace,
        // Tab and the Ctrl+letter codes come only from the keys.
        {"\u2190", ""},  // left arrow, on 0x1B
        {"\u266A", ""},  // eighth note, on 0x0D
        {"\u25D8", ""},  // inverse bullet, on 0x08
        {"\u25CB", ""},  // white circle, on 0x09
        {"\u263A", ""},  // smiling face, on 0x01
        {"\u2302", ""},  // house, on 0x7F
        {"a\u2190b\u266Ac", "abc"},
        {"\x1B\r\t\x7F", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        // One call may carry several characters. Those without a key are left out with no
        // placeholder and the rest close up, so "a€b" gives the bytes 97 and 98.
        EXPECT_EQ(printable(keysFromTextInput(c.utf8)), printable(c.expected));
    }
}

}  // namespace
}  // namespace keilo
