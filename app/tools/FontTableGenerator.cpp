// SPDX-License-Identifier: GPL-2.0-or-later
// Converts an 8x16 PC screen font in PSF format (version 1 or 2, with its
// Unicode table, glyphs in code page 437 order) into the C++ glyph table of
// the game: 256 glyphs of 16 rows and the Unicode code points of each.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int GLYPH_COUNT = 256;
constexpr int GLYPH_HEIGHT = 16;

struct Font {
    std::vector<std::uint8_t> glyphs;               // GLYPH_COUNT * GLYPH_HEIGHT rows
    std::map<std::uint32_t, int> codePointToGlyph;  // from the Unicode table
};

std::uint32_t readLe32(const std::vector<std::uint8_t>& d, std::size_t at) {
    return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (static_cast<std::uint32_t>(d[at + 3]) << 24);
}

bool fail(const std::string& why) {
    std::fprintf(stderr, "font_table_generator: %s\n", why.c_str());
    return false;
}

// PSF1: 2-byte magic, mode, height; the Unicode table lists UCS-2 code points
// per glyph, each list ended by 0xFFFF.
bool readPsf1(const std::vector<std::uint8_t>& d, Font& font) {
    const int mode = d[2];
    const int height = d[3];
    const int count = (mode & 1) ? 512 : 256;
    if (height != GLYPH_HEIGHT) return fail("glyphs are not 16 rows high");
    if (!(mode & 2)) return fail("font has no Unicode table");
    std::size_t at = 4;
    if (d.size() < at + static_cast<std::size_t>(count * height)) return fail("truncated font");
    font.glyphs.assign(d.begin() + 4, d.begin() + 4 + GLYPH_COUNT * GLYPH_HEIGHT);
    at += static_cast<std::size_t>(count * height);
    int glyph = 0;
    while (at + 1 < d.size() && glyph < count) {
        const std::uint32_t u = d[at] | (d[at + 1] << 8);
        at += 2;
        if (u == 0xFFFF) {
            ++glyph;
        } else if (u != 0xFFFE && glyph < GLYPH_COUNT) {
            font.codePointToGlyph.emplace(u, glyph);
        }
    }
    return true;
}

// PSF2: 32-byte header; the Unicode table holds UTF-8 sequences per glyph,
// each list ended by 0xFF.
bool readPsf2(const std::vector<std::uint8_t>& d, Font& font) {
    if (d.size() < 32) return fail("truncated header");
    const std::uint32_t headerSize = readLe32(d, 8);
    const std::uint32_t flags = readLe32(d, 12);
    const std::uint32_t count = readLe32(d, 16);
    const std::uint32_t bytesPerGlyph = readLe32(d, 20);
    const std::uint32_t height = readLe32(d, 24);
    const std::uint32_t width = readLe32(d, 28);
    if (height != GLYPH_HEIGHT || width != 8 || bytesPerGlyph != GLYPH_HEIGHT) return fail("glyphs are not 8x16");
    if (!(flags & 1)) return fail("font has no Unicode table");
    if (count < GLYPH_COUNT || d.size() < headerSize + count * bytesPerGlyph) return fail("truncated font");
    font.glyphs.assign(d.begin() + headerSize, d.begin() + headerSize + GLYPH_COUNT * GLYPH_HEIGHT);
    std::size_t at = headerSize + count * bytesPerGlyph;
    std::uint32_t glyph = 0;
    while (at < d.size() && glyph < count) {
        const std::uint8_t b = d[at];
        if (b == 0xFF) {
            ++glyph;
            ++at;
            continue;
        }
        if (b == 0xFE) {  // start of a multi-code-point sequence: not a single character
            while (at < d.size() && d[at] != 0xFF) ++at;
            continue;
        }
        int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        std::uint32_t u = length == 1 ? b : b & (0x7F >> length);
        for (int i = 1; i < length && at + i < d.size(); ++i) u = (u << 6) | (d[at + i] & 0x3F);
        at += length;
        if (glyph < GLYPH_COUNT) font.codePointToGlyph.emplace(u, static_cast<int>(glyph));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: font_table_generator FONT.psf OUTPUT.cpp\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> data(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
    Font font;
    bool ok = false;
    if (data.size() >= 4 && data[0] == 0x36 && data[1] == 0x04) {
        ok = readPsf1(data, font);
    } else if (data.size() >= 4 && data[0] == 0x72 && data[1] == 0xB5 && data[2] == 0x4A && data[3] == 0x86) {
        ok = readPsf2(data, font);
    } else {
        ok = fail(std::string("not a PSF font: ") + argv[1]);
    }
    if (!ok) return 1;

    std::FILE* out = std::fopen(argv[2], "w");
    if (!out) return fail(std::string("cannot write ") + argv[2]), 1;
    std::fprintf(out, "// Generated from %s by font_table_generator. Do not edit.\n", argv[1]);
    std::fprintf(out, "#include \"platform/Glyphs.h\"\n\nnamespace keilo {\n\n");
    std::fprintf(out, "const std::array<std::array<std::uint8_t, GLYPH_ROWS>, 256> GLYPH_BITMAPS = {{\n");
    for (int g = 0; g < GLYPH_COUNT; ++g) {
        std::fprintf(out, "    {{");
        for (int r = 0; r < GLYPH_HEIGHT; ++r) std::fprintf(out, "%s0x%02X", r ? ", " : "", font.glyphs[g * GLYPH_HEIGHT + r]);
        std::fprintf(out, "}},\n");
    }
    std::fprintf(out, "}};\n\nconst std::vector<GlyphCodePoint> GLYPH_CODE_POINTS = {\n");
    for (const auto& [codePoint, glyph] : font.codePointToGlyph) std::fprintf(out, "    {0x%04X, 0x%02X},\n", codePoint, glyph);
    std::fprintf(out, "};\n\n}  // namespace keilo\n");
    return std::fclose(out) == 0 ? 0 : 1;
}
