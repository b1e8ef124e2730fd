// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keilo {

enum class ScreenMode { SCREEN_TEXT = 0, SCREEN_GRAPHICS = 12 };
using ScreenMode::SCREEN_GRAPHICS;
using ScreenMode::SCREEN_TEXT;

inline constexpr int SCREEN_WIDTH = 640;
inline constexpr int SCREEN_HEIGHT = 480;
inline constexpr int CELL_WIDTH = 8;
inline constexpr int CELL_HEIGHT = 16;
inline constexpr int TEXT_COLUMNS = 80;
inline constexpr int GRAPHICS_ROWS = 30;
inline constexpr int TEXT_MODE_ROWS = 25;

inline constexpr int COLOR_BLACK = 0;
inline constexpr int COLOR_GREEN = 2;
inline constexpr int COLOR_LIGHT_GREY = 7;
inline constexpr int COLOR_LIGHT_RED = 12;
inline constexpr int COLOR_YELLOW = 14;
inline constexpr int COLOR_WHITE = 15;

// The standard 16-colour PC palette as 0xRRGGBB.
inline constexpr std::array<std::uint32_t, 16> PALETTE_RGB = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// A captured screen rectangle, one colour index per pixel, row by row.
struct PixelImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// Pixel rectangle with both corners included; empty when x0 > x1.
struct DirtyRect {
    int x0 = SCREEN_WIDTH, y0 = SCREEN_HEIGHT, x1 = -1, y1 = -1;
    [[nodiscard]] bool empty() const { return x0 > x1; }
};

// The display: a 640x480 framebuffer of colour indexes with a character layer
// of 8x16 cells, and the 80x25 character screen shown at the exit. Drawing
// takes effect at once; the screen only records which pixels really changed,
// so that a host presents nothing when identical pixels are rewritten.
//
// Colours are taken modulo 16, as the 16-colour display takes them: any
// colour argument is safe, and the pixels only ever hold 0..15.
class Screen {
public:
    Screen();

    void setScreenMode(ScreenMode mode);
    void clearScreen();
    void locate(int row, int column);
    void setColor(int color);
    void printText(std::string_view utf8);
    void printNumber(double value);
    void endLine();
    // One output line: locate, printText, endLine.
    void printAt(int row, int column, std::string_view utf8);
    void drawBox(int x1, int y1, int x2, int y2, std::optional<int> color = std::nullopt);
    void fillBox(int x1, int y1, int x2, int y2, std::optional<int> color = std::nullopt);
    void floodFill(int x, int y, int paintColor, int borderColor);
    [[nodiscard]] PixelImage getImage(int x1, int y1, int x2, int y2) const;
    void putImage(int x, int y, const PixelImage& image);

    [[nodiscard]] ScreenMode mode() const { return mode_; }
    [[nodiscard]] int currentColor() const { return color_; }
    [[nodiscard]] int cursorRow() const { return row_; }
    [[nodiscard]] int cursorColumn() const { return column_; }

    // The visible picture: 640x480 in graphics mode, 640x400 on the text screen.
    [[nodiscard]] int width() const { return SCREEN_WIDTH; }
    [[nodiscard]] int height() const;
    [[nodiscard]] int pixel(int x, int y) const { return pixels_[index(x, y)]; }
    [[nodiscard]] const std::uint8_t* pixels() const { return pixels_.data(); }

    // The characters of one row of the text screen (code page 437 bytes,
    // trailing blanks kept), for hosts that echo the exit text.
    [[nodiscard]] std::string textScreenRow(int row) const;

    // Grows whenever visible pixels change; stays put while only identical
    // pixels are written.
    [[nodiscard]] std::uint64_t changeCount() const { return changes_; }
    // The rectangle changed since the last call, which starts a new one.
    // It is the presenter's bookkeeping, not part of the picture: taking it
    // leaves every pixel as it is, so a screen shown read-only gives it.
    DirtyRect takeDirtyRect() const;

    // Called after each drawing operation with the bytes of pixels it wrote,
    // changed or not; for benchmarks and tests that weigh the drawing. None
    // by default.
    void setWriteHook(std::function<void(std::size_t bytes)> hook) { writeHook_ = std::move(hook); }

    // Told of each printText and printNumber before it is drawn, so that
    // what the screen says can be read from its texts. None by default.
    class TextObserver {
    public:
        virtual ~TextObserver() = default;
        // The cell the text starts in, the text (UTF-8; a number in its
        // printed form) and its colour.
        virtual void written(int row, int column, std::string_view utf8, int color) = 0;
    };
    void setTextObserver(TextObserver* observer) { textObserver_ = observer; }

private:
    // Reports the bytes written once the outermost drawing operation ends.
    class Operation {
    public:
        explicit Operation(Screen& screen) : screen_(screen) { ++screen_.operationDepth_; }
        ~Operation();
        Operation(const Operation&) = delete;
        Operation& operator=(const Operation&) = delete;

    private:
        Screen& screen_;
    };

    static int index(int x, int y) { return y * SCREEN_WIDTH + x; }
    [[nodiscard]] int rowCount() const;
    void setPixel(int x, int y, std::uint8_t color);
    void writeRow(int x, int y, const std::uint8_t* values, int n);
    void fillRow(int x, int y, std::uint8_t color, int n);
    void markDirty(int x0, int y0, int x1, int y1);
    void putCharacter(std::uint8_t code);
    void advanceRow();
    void scrollUp();

    std::vector<std::uint8_t> pixels_;
    std::array<std::uint8_t, TEXT_COLUMNS * TEXT_MODE_ROWS> textCells_{};
    ScreenMode mode_ = SCREEN_TEXT;
    int color_ = COLOR_LIGHT_GREY;
    int row_ = 1;
    int column_ = 1;
    std::uint64_t changes_ = 0;
    mutable DirtyRect dirty_;
    std::function<void(std::size_t)> writeHook_;
    TextObserver* textObserver_ = nullptr;
    std::size_t operationBytes_ = 0;
    int operationDepth_ = 0;
};

// The printed form of a number: a sign cell, the digits, one blank.
std::string formatNumber(double value);

}  // namespace keilo
