/*
 * Writes PNG files through libpng's simplified API, either from the palette-indexed screen or from
 * a ready RGBA image. Both writePng overloads pass tightly packed rows to writePngFile and return
 * false when the file could not be written.
 */
#include "platform/headless/PngExport.h"

#include <png.h>

#include <vector>

#include "platform/Screen.h"

namespace keilo {

namespace {

bool writePngFile(const std::string& path, int width, int height, png_uint_32 format, const png_byte* pixels) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = format;
    // A row stride of 0 tells libpng that the rows follow each other without padding; neither
    // format used here needs the colormap argument.
    const bool written = png_image_write_to_file(&image, path.c_str(), 0, pixels, 0, nullptr) != 0;
    png_image_free(&image);
    return written;
}

}  // namespace

bool writePng(const Screen& screen, const std::string& path) {
    const int width = screen.width();
    const int height = screen.height();
    std::vector<png_byte> rgb(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The mask keeps the index within 0 to 15. A color of 0xAA5500 becomes the bytes AA,
            // 55, 00.
            const std::uint32_t color = PALETTE_RGB[screen.pixel(x, y) & 15];
            png_byte* out = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            out[0] = static_cast<png_byte>(color >> 16);
            out[1] = static_cast<png_byte>(color >> 8);
            out[2] = static_cast<png_byte>(color);
        }
    }
    return writePngFile(path, width, height, PNG_FORMAT_RGB, rgb.data());
}

bool writePng(const RgbaImage& image, const std::string& path) {
    // The signs are checked first, since a negative size would turn huge in the cast to size_t.
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
        return false;
    }
    return writePngFile(path, image.width, image.height, PNG_FORMAT_RGBA, image.rgba.data());
}

}  // namespace keilo
