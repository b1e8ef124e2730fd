// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <set>
#include <string>

#include "platform/CodePage437.h"
#include "platform/Glyphs.h"

namespace keilo {
namespace {

// Checks the conversion between UTF-8 text and code page 437 in both directions, and the font that
// is indexed by the resulting codes. The tests state expected codes as numbers, which this helper
// turns into a string, one byte a code. Conversion is compared with fixed codes and results first,
// then by round trips; the font test reads the glyph table directly.
std::string bytes(std::initializer_list<int> codes) {
    std::string out;
    for (const int code : codes) out.push_back(static_cast<char>(code));
    return out;
}

TEST(CodePage437, NordicLettersTakeTheirCodePage437Codes) {
    struct Case {
        const char* utf8;
        int code;
    };
    const Case cases[] = {
        {"Ä", 0x8E}, {"ä", 0x84}, {"Ö", 0x99}, {"ö", 0x94}, {"Å", 0x8F}, {"å", 0x86}, {"Ü", 0x9A}, {"é", 0x82},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(toCodePage437(c.utf8), bytes({c.code}));
        EXPECT_EQ(utf8FromCodePage437(bytes({c.code})), c.utf8);
    }
}

TEST(CodePage437, PrintableAsciiIsUnchangedBothWays) {
    std::string ascii;
    // Stopping before 0x7F leaves out DEL and keeps c within a signed char: 95 characters, from
    // space to tilde.
    for (char c = 0x20; c < 0x7F; ++c) ascii.push_back(c);
    EXPECT_EQ(toCodePage437(ascii), ascii);
    EXPECT_EQ(utf8FromCodePage437(ascii), ascii);
}

TEST(CodePage437, CharactersOutsideTheCodePageAndMalformedBytesAreDropped) {
    struct Case {
        const char* name;
        std::string utf8;
        std::string codes;
    };
    // A literal is split in two where a letter such as B follows a hex escape, since \xFFB would
    // be read as one escape. In the last case the decoder must give up E2 82 yet still read the C3
    // 84 after it as Ä, code 8E.
    const Case cases[] = {
        {"euro sign", "5 €", "5 "},
        {"emoji between letters", "A\xF0\x9F\x98\x80" "B", "AB"},
        {"CJK letter", "\xE6\xBC\xA2!", "!"},
        {"stray 0xFF", "A\xFF" "B", "AB"},
        {"lone continuation byte", "\x80" "A", "A"},
        {"lead byte cut off at the end", "A\xC3", "A"},
        {"lead byte without its continuation", "\xC3" "A", "A"},
        {"three-byte form cut short", "\xE2\x82" "Ä", bytes({0x8E})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toCodePage437(c.utf8), c.codes);
    }
}

TEST(CodePage437, TheGamesTextsRoundTripOneByteACharacter) {
    const char* texts[] = {
        "- NÄPPÄIMET -",
        "PÄÄVOITTO (6, 6, 6)",
        "             VÄÄRIN !              ",
        "        PÄÄVOITTO ! VOITIT",
        "       ÄÄNET: ",
        "       JATKA PELIÄ",
        "KUUTONEN  (-, -, 6)",
        "Kiitos kun pelasit !",
    };
    for (const std::string text : texts) {
        SCOPED_TRACE(text);
        const std::string codes = toCodePage437(text);
        std::size_t characters = 0;
        // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), one for each
        // character: Ä is C3 84, of which C3 alone counts, so the 15 bytes of "- NÄPPÄIMET -" make
        // 13 characters.
        for (const char byte : text) characters += (static_cast<unsigned char>(byte) & 0xC0) != 0x80 ? 1 : 0;
        EXPECT_EQ(codes.size(), characters);
        EXPECT_EQ(utf8FromCodePage437(codes), text);
    }
}

// Code 0 is the empty glyph of NUL and has no character of its own.
TEST(CodePage437, EveryCodeButZeroRoundTripsThroughUnicode) {
    // The counter is an int because an 8-bit one could not pass 0xFF to end the loop.
    for (int code = 1; code <= 0xFF; ++code) {
        SCOPED_TRACE(code);
        const std::string one = bytes({code});
        EXPECT_EQ(toCodePage437(utf8FromCodePage437(one)), one);
    }
}

// The font comes from the console font package: its glyphs must really be
// there and distinct, or text could not be read back from the screen.
TEST(CodePage437, FontHasDistinctVisibleGlyphsForThePrintableCharacters) {
    constexpr std::array<std::uint8_t, GLYPH_ROWS> blank{};
    EXPECT_EQ(GLYPH_BITMAPS[' '], blank);
    std::array<std::uint8_t, GLYPH_ROWS> full{};
    full.fill(0xFF);
    EXPECT_EQ(GLYPH_BITMAPS[0xDB], full);

    int lit = 0;
    for (const std::uint8_t row : GLYPH_BITMAPS['A']) lit += std::popcount(row);
    EXPECT_GE(lit, 15);

    std::set<std::array<std::uint8_t, GLYPH_ROWS>> shapes;
    std::string used;
    for (char c = 0x21; c < 0x7F; ++c) used.push_back(c);
    used += toCodePage437("ÄäÖöÅå");
    for (const char c : used) {
        // Codes such as 0x8E for Ä are negative where char is signed; the cast makes them valid
        // indexes.
        const auto& glyph = GLYPH_BITMAPS[static_cast<std::uint8_t>(c)];
        SCOPED_TRACE(std::string(1, c));
        EXPECT_NE(glyph, blank);
        EXPECT_TRUE(shapes.insert(glyph).second) << "glyph shared with another character";
    }
}

}  // namespace
}  // namespace keilo
