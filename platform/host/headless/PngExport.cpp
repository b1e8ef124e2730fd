// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/host/headless/PngExport.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/Screen.h"

namespace keilo {

namespace {

// Writes pictures to PNG files by two routes. A Screen goes through libpng's low-level writer,
// with its pixels reduced to palette indices and packed into one reused row buffer. An RgbaImage
// is checked for size and handed whole to this helper, which uses libpng's simplified API. Both
// routes return false on failure, and a failed write may leave a partial file behind on the Screen
// route.
bool writePngFile(const std::string& path, int width, int height, png_uint_32 format, const png_byte* pixels) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = format;
    const bool written = png_image_write_to_file(&image, path.c_str(), 0, pixels, 0, nullptr) != 0;
    png_image_free(&image);
    return written;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

// With the 16 colours as its palette, four bits a pixel, packed as tightly
// as zlib can: the browser build's start picture is loaded by every visit.
bool writePng(const Screen& screen, const std::string& path) {
    const int width = screen.width();
    const int height = screen.height();
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // A failed png_create_write_struct ends here too, since info is then null as well; the destroy
    // call accepts a null png.
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Palette, row and file are all set up before setjmp, so the return after an error still
    // destroys them.
    std::array<png_color, PALETTE_RGB.size()> palette{};
    for (std::size_t i = 0; i < palette.size(); ++i) {
        // The casts keep the low eight bits of each shift: 0xAA5500 gives 0xAA, 0x55 and 0x00.
        palette[i] = {static_cast<png_byte>(PALETTE_RGB[i] >> 16), static_cast<png_byte>(PALETTE_RGB[i] >> 8),
                      static_cast<png_byte>(PALETTE_RGB[i])};
    }
    // Two pixels a byte, the left one in the high half.
    std::vector<png_byte> row(static_cast<std::size_t>(width + 1) / 2);
    // libpng reports its errors by longjmp; nothing here needs unwinding.
    // NOLINTNEXTLINE(cert-err52-cpp)
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 4, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    // Neighbouring palette numbers are not neighbouring colours, so row filters would seldom help
    // zlib here.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        // The pixels are ORed in below, so bits left from the row before would mix with the new
        // ones.
        std::fill(row.begin(), row.end(), png_byte{0});
        for (int x = 0; x < width; ++x) {
            // The mask keeps an index from spilling into the other pixel's half.
            const auto index = static_cast<png_byte>(screen.pixel(x, y) & 15);
            // Index 10 at x = 4 and 3 at x = 5 both land in byte 2, as 0xA3.
            row[static_cast<std::size_t>(x) / 2] |= x % 2 == 0 ? static_cast<png_byte>(index << 4) : index;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool writePng(const RgbaImage& image, const std::string& path) {
    // The size must match exactly, because libpng reads the pixels by width and height alone; a 2
    // by 2 picture needs 16 bytes.
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
        return false;
    }
    return writePngFile(path, image.width, image.height, PNG_FORMAT_RGBA, image.rgba.data());
}

}  // namespace keilo
