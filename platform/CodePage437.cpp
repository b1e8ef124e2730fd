// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/CodePage437.h"

#include <algorithm>

#include "platform/Glyphs.h"

namespace keilo {

namespace {

// Printable ASCII is itself in code page 437; the font's table may list other
// shapes for the same glyph first, so ASCII is answered directly.
bool isPrintableAscii(char32_t c) { return c >= 0x20 && c < 0x7F; }

}  // namespace

// Converts text between UTF-8 and code page 437 bytes, one character at a time, using the font's
// table for whatever is not printable ASCII. Encoding searches the table by halves and so depends
// on its order by code point. Decoding scans it from the start, so a glyph listed for several code
// points comes back as the lowest of them, and a code without an entry becomes a question mark.
std::optional<std::uint8_t> codePage437FromUnicode(char32_t codePoint) {
    if (isPrintableAscii(codePoint)) return static_cast<std::uint8_t>(codePoint);
    const auto it = std::lower_bound(GLYPH_CODE_POINTS.begin(), GLYPH_CODE_POINTS.end(), codePoint,
                                     [](const GlyphCodePoint& entry, char32_t c) { return entry.codePoint < c; });
    if (it == GLYPH_CODE_POINTS.end() || it->codePoint != codePoint || it->glyph == 0) return std::nullopt;
    return it->glyph;
}

char32_t unicodeFromCodePage437(std::uint8_t code) {
    if (isPrintableAscii(code)) return code;
    for (const GlyphCodePoint& entry : GLYPH_CODE_POINTS) {
        if (entry.glyph == code) return entry.codePoint;
    }
    return U'?';
}

std::string toCodePage437(std::string_view utf8) {
    std::string out;
    // Enough for the whole result, as each character takes at least one byte and yields at most
    // one.
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The top bits of the lead byte give the length; a stray continuation byte matches no
        // pattern and gets 0.
        const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > utf8.size()) {  // malformed: skip the byte
            ++i;
            continue;
        }
        // The mask strips the length bits. For the bytes C3 84, 0x7F >> 2 is 0x1F, which leaves 3;
        // the loop then makes (3 << 6) | 4 = 0xC4, the letter Ä.
        char32_t codePoint = length == 1 ? lead : lead & (0x7F >> length);
        bool wellFormed = true;
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            wellFormed = wellFormed && (next & 0xC0) == 0x80;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // After a broken sequence just the lead byte is skipped, so in C3 41 the letter A is still
        // read.
        i += wellFormed ? length : 1;
        if (!wellFormed) continue;
        if (const auto code = codePage437FromUnicode(codePoint)) out.push_back(static_cast<char>(*code));
    }
    return out;
}

std::string utf8FromCodePage437(std::string_view codes) {
    std::string out;
    for (const char byte : codes) {
        const char32_t c = unicodeFromCodePage437(static_cast<std::uint8_t>(byte));
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            // Three bytes reach up to U+FFFF; U+2588, for example, becomes E2 96 88.
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

}  // namespace keilo
