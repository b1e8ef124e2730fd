// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace keilo {

// The one place where Unicode meets code page 437: the game's texts are UTF-8
// in the source, the screen and the keyboard work in code page 437 bytes.
std::optional<std::uint8_t> codePage437FromUnicode(char32_t codePoint);
char32_t unicodeFromCodePage437(std::uint8_t code);

// Characters without a code page 437 form are dropped.
std::string toCodePage437(std::string_view utf8);
std::string utf8FromCodePage437(std::string_view codes);

}  // namespace keilo
