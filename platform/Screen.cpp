// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/Screen.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "platform/CodePage437.h"
#include "platform/Glyphs.h"

namespace keilo {

namespace {

// For each byte of a glyph row, its eight pixels as one word in memory
// order: 0xFF where the glyph sets the pixel, 0x00 where it stays black.
constexpr std::array<std::uint64_t, 256> GLYPH_ROW_MASKS = [] {
    std::array<std::uint64_t, 256> masks{};
    for (int bits = 0; bits < 256; ++bits) {
        std::array<std::uint8_t, CELL_WIDTH> pixels{};
        // The highest bit is the leftmost pixel: 0x81 sets pixels 0 and 7.
        for (int x = 0; x < CELL_WIDTH; ++x) pixels[x] = (bits & (0x80 >> x)) ? 0xFF : 0x00;
        // bit_cast keeps pixel 0 at the lowest address on any byte order, so the word can be
        // compared with one loaded from the framebuffer by memcpy.
        masks[bits] = std::bit_cast<std::uint64_t>(pixels);
    }
    return masks;
}();

// A whole screen row of each colour, to compare a fill against at once.
const std::array<std::array<std::uint8_t, SCREEN_WIDTH>, 16> SOLID_ROWS = [] {
    std::array<std::array<std::uint8_t, SCREEN_WIDTH>, 16> rows{};
    std::uint8_t color = 0;
    for (auto& row : rows) row.fill(color++);
    return rows;
}();

// The 16-colour display uses the low four bits of a colour.
constexpr std::uint8_t paletteIndex(int color) { return static_cast<std::uint8_t>(color & 15); }

}  // namespace

// Drawing methods call one another, so an inner Operation only lowers the depth and the outermost
// reports the sum. The count is cleared before the hook runs, so drawing done by the hook would
// start again from zero.
Screen::Operation::~Operation() {
    if (--screen_.operationDepth_ > 0) return;
    const std::size_t bytes = screen_.operationBytes_;
    screen_.operationBytes_ = 0;
    if (screen_.writeHook_) screen_.writeHook_(bytes);
}

Screen::Screen() : pixels_(static_cast<std::size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT, COLOR_BLACK) {
    textCells_.fill(' ');
}

// The framebuffer has 480 rows in both modes; the text screen shows the upper 25 * 16 = 400 of
// them.
int Screen::height() const { return mode_ == SCREEN_TEXT ? TEXT_MODE_ROWS * CELL_HEIGHT : SCREEN_HEIGHT; }

int Screen::rowCount() const { return mode_ == SCREEN_TEXT ? TEXT_MODE_ROWS : GRAPHICS_ROWS; }

// An empty rectangle starts inverted, at 640, 480, -1, -1, so the first mark replaces all four
// bounds without a special case. Callers pass coordinates already clipped to the screen.
void Screen::markDirty(int x0, int y0, int x1, int y1) {
    dirty_.x0 = std::min(dirty_.x0, x0);
    dirty_.y0 = std::min(dirty_.y0, y0);
    dirty_.x1 = std::max(dirty_.x1, x1);
    dirty_.y1 = std::max(dirty_.y1, y1);
}

// Going through fillRow gives single pixels the same clipping, byte count and change tracking as
// longer runs.
void Screen::setPixel(int x, int y, std::uint8_t color) { fillRow(x, y, color, 1); }

// Clips a run of n pixels from x in row y to the screen: the first and last
// index of the run that lie on it, or nothing.
static bool clipRun(int x, int y, int n, int& first, int& last) {
    if (y < 0 || y >= SCREEN_HEIGHT) return false;
    // With x = -3 and n = 10 the run keeps indexes 3..9; with x = 636 and n = 8 it keeps 0..3. A
    // run wholly outside, or with n <= 0, ends with first > last and is refused.
    first = std::max(0, -x);
    last = std::min(n, SCREEN_WIDTH - x) - 1;
    return first <= last;
}

// Copies n pixels into row y from x on; only pixels that really change count
// as a change, and the picture is compared before anything is written.
void Screen::writeRow(int x, int y, const std::uint8_t* values, int n) {
    int first = 0;
    int last = 0;
    if (!clipRun(x, y, n, first, last)) return;
    const int clippedLength = last - first + 1;
    // Counted before the comparison, because the write hook reports bytes whether or not they
    // change the picture.
    operationBytes_ += static_cast<std::size_t>(clippedLength);
    std::uint8_t* row = &pixels_[index(x, y)];
    // Beyond this line at least one pixel differs, which is what ends the two scans below. They
    // narrow the write to the span from the first to the last difference.
    if (std::memcmp(row + first, values + first, static_cast<std::size_t>(clippedLength)) == 0) return;
    while (row[first] == values[first]) ++first;
    while (row[last] == values[last]) --last;
    const int changedLength = last - first + 1;
    std::memcpy(row + first, values + first, static_cast<std::size_t>(changedLength));
    ++changes_;
    markDirty(x + first, y, x + last, y);
}

// Works like writeRow with a constant source. The colour indexes SOLID_ROWS, so it must already be
// 0..15; callers pass it through paletteIndex.
void Screen::fillRow(int x, int y, std::uint8_t color, int n) {
    int first = 0;
    int last = 0;
    if (!clipRun(x, y, n, first, last)) return;
    const int clippedLength = last - first + 1;
    operationBytes_ += static_cast<std::size_t>(clippedLength);
    std::uint8_t* row = &pixels_[index(x, y)];
    const std::uint8_t value = color;
    const std::uint8_t* solid = SOLID_ROWS[value].data();
    if (std::memcmp(row + first, solid, static_cast<std::size_t>(clippedLength)) == 0) return;
    while (row[first] == value) ++first;
    while (row[last] == value) --last;
    const int changedLength = last - first + 1;
    std::memset(row + first, value, static_cast<std::size_t>(changedLength));
    ++changes_;
    markDirty(x + first, y, x + last, y);
}

DirtyRect Screen::takeDirtyRect() const {
    DirtyRect taken = dirty_;
    dirty_ = DirtyRect{};
    return taken;
}

void Screen::setScreenMode(ScreenMode mode) {
    const Operation operation(*this);
    // Asking for graphics again keeps picture and cursor and resets just the colour. Any other
    // call, text to text included, clears everything below.
    if (mode == SCREEN_GRAPHICS && mode_ == SCREEN_GRAPHICS) {
        color_ = COLOR_WHITE;
        return;
    }
    mode_ = mode;
    std::fill(pixels_.begin(), pixels_.end(), COLOR_BLACK);
    operationBytes_ += pixels_.size();
    textCells_.fill(' ');
    ++changes_;
    // Marks the full screen even if the buffer was black before, since the visible height may have
    // changed with the mode.
    markDirty(0, 0, SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1);
    row_ = 1;
    column_ = 1;
    color_ = mode == SCREEN_GRAPHICS ? COLOR_WHITE : COLOR_LIGHT_GREY;
}

// Unlike setScreenMode, this keeps mode and colour, and as fillBox compares first, clearing an
// already black screen does not raise changes_.
void Screen::clearScreen() {
    const Operation operation(*this);
    fillBox(0, 0, SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1, COLOR_BLACK);
    textCells_.fill(' ');
    row_ = 1;
    column_ = 1;
}

// Positions are not checked here: putCharacter draws nothing in a cell off the screen but still
// moves the cursor on.
void Screen::locate(int row, int column) {
    row_ = row;
    column_ = column;
}

void Screen::setColor(int color) { color_ = paletteIndex(color); }

void Screen::putCharacter(std::uint8_t code) {
    if (row_ >= 1 && row_ <= rowCount() && column_ >= 1 && column_ <= TEXT_COLUMNS) {
        // The text screen ignores setColor and prints in light grey.
        const int color = mode_ == SCREEN_TEXT ? COLOR_LIGHT_GREY : color_;
        const auto& glyph = GLYPH_BITMAPS[code];
        const int left = CELL_WIDTH * (column_ - 1);
        const int top = CELL_HEIGHT * (row_ - 1);
        // Repeats the colour in all eight bytes: 12 gives 0x0C in each. The mask then leaves it
        // where the glyph has ink and 0 elsewhere, so a character also blackens the background of
        // its cell.
        const std::uint64_t ink = 0x0101010101010101ULL * static_cast<std::uint8_t>(color);
        for (int y = 0; y < CELL_HEIGHT; ++y) {
            const std::uint64_t wanted = GLYPH_ROW_MASKS[glyph[y]] & ink;
            std::uint64_t shown = 0;
            std::memcpy(&shown, &pixels_[index(left, top + y)], sizeof shown);
            // The usual case of reprinting the same text ends here without writeRow, but counts
            // the same eight bytes that writeRow would have counted.
            if (shown == wanted) {
                operationBytes_ += CELL_WIDTH;
                continue;
            }
            const auto line = std::bit_cast<std::array<std::uint8_t, CELL_WIDTH>>(wanted);
            writeRow(left, top + y, line.data(), CELL_WIDTH);
        }
        if (mode_ == SCREEN_TEXT) textCells_[(row_ - 1) * TEXT_COLUMNS + (column_ - 1)] = code;
    }
    // The wrap happens as soon as column 80 is filled, not at the next character. Eighty
    // characters from column 1 followed by endLine therefore move down two rows.
    if (++column_ > TEXT_COLUMNS) advanceRow();
}

void Screen::printText(std::string_view utf8) {
    const Operation operation(*this);
    // The observer must be told before the loop, while row_ and column_ still point at the first
    // cell of the text.
    if (textObserver_ != nullptr) {
        textObserver_->written(row_, column_, utf8, mode_ == SCREEN_TEXT ? COLOR_LIGHT_GREY : color_);
    }
    // The cast matters where char is signed: codes above 127 would otherwise become negative
    // indexes into the glyph table.
    for (const char code : toCodePage437(utf8)) putCharacter(static_cast<std::uint8_t>(code));
}

namespace {

constexpr std::uint32_t DECIMAL_LIMB = 1'000'000'000;
// The place values of a limb's nine digits, the highest first.
constexpr std::array<std::uint32_t, 9> LIMB_PLACES = {100'000'000, 10'000'000, 1'000'000, 100'000, 10'000,
                                                      1'000,       100,        10,        1};

// The decimal digits of a number that is not negative, rounded to a whole
// number as "%.0f" rounds it, and exact however large: printf's number
// formatting would double the browser's program for this alone.
std::string wholeDigits(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return "inf";
    // In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    value = std::nearbyint(value);
    // value = whole * 2^exponent; doubled `exponent` times in limbs of nine
    // digits, the least significant first.
    int exponent = 0;
    // frexp yields a fraction in [0.5, 1), so scaling by 2^64 fits 64 bits and keeps every
    // significant bit. For 5 it is 0.625 with exponent 3, leaving exponent at -61.
    auto whole = static_cast<std::uint64_t>(std::ldexp(std::frexp(value, &exponent), 64));
    exponent -= 64;
    // The value is whole, so only zero bits are shifted out: for 5, 61 shifts bring 101 in binary
    // back to the bottom. Zero stops at once and leaves no limbs.
    for (; exponent < 0 && whole > 0; ++exponent) whole >>= 1U;
    std::vector<std::uint32_t> limbs;
    for (; whole > 0; whole /= DECIMAL_LIMB) limbs.push_back(static_cast<std::uint32_t>(whole % DECIMAL_LIMB));
    // Reached only by values of 2^64 and more: 1e20 has exponent 67 and is doubled three times. A
    // carry out of the top limb becomes a new limb.
    for (; exponent > 0; --exponent) {
        std::uint32_t carry = 0;
        for (std::uint32_t& limb : limbs) {
            const std::uint64_t doubled = 2ULL * limb + carry;
            limb = static_cast<std::uint32_t>(doubled % DECIMAL_LIMB);
            carry = static_cast<std::uint32_t>(doubled / DECIMAL_LIMB);
        }
        if (carry > 0) limbs.push_back(carry);
    }
    std::string digits;
    for (std::size_t i = limbs.size(); i-- > 0;) {
        for (const std::uint32_t place : LIMB_PLACES) {
            const auto digit = static_cast<char>('0' + limbs[i] / place % 10);
            // Drops zeros just until the first other digit; later ones hold places, so limbs 5 and
            // 1 (lowest first) print as 1000000005.
            if (!digits.empty() || digit != '0') digits += digit;
        }
    }
    return digits.empty() ? "0" : digits;
}

}  // namespace

// 42 becomes " 42 " and -7 becomes "-7 ". The sign is chosen before rounding, so -0.4 gives "-0 ".
std::string formatNumber(double value) {
    return std::string(value < 0 ? "-" : " ") + wholeDigits(std::fabs(value)) + " ";
}

void Screen::printNumber(double value) {
    const Operation operation(*this);
    const std::string printed = formatNumber(value);
    if (textObserver_ != nullptr) {
        textObserver_->written(row_, column_, printed, mode_ == SCREEN_TEXT ? COLOR_LIGHT_GREY : color_);
    }
    // The printed form is plain ASCII, so it needs no code page conversion.
    for (const char code : printed) putCharacter(static_cast<std::uint8_t>(code));
}

void Screen::endLine() {
    const Operation operation(*this);
    advanceRow();
}

void Screen::printAt(int row, int column, std::string_view utf8) {
    // Spans the nested operations of printText and endLine, so the write hook is called once for
    // the whole line.
    const Operation operation(*this);
    locate(row, column);
    printText(utf8);
    endLine();
}

// A line end on the row above the last one, or lower, scrolls the rows above
// the last row up by one; the last row itself never scrolls.
void Screen::advanceRow() {
    column_ = 1;
    // In graphics mode this is 29: a line end on row 28 moves to 29, while one on row 29 or 30
    // scrolls and leaves the cursor on 29. Row 30 is reached through locate.
    const int scrollRows = rowCount() - 1;
    if (row_ >= scrollRows) {
        scrollUp();
        row_ = scrollRows;
    } else {
        ++row_;
    }
}

void Screen::scrollUp() {
    const int scrollRows = rowCount() - 1;
    // Runs from top to bottom, so each pixel row is read before it is overwritten. In graphics
    // mode rows 0..447 are filled from 16 rows below, 448..463 are then cleared, and 464..479
    // stay.
    for (int y = 0; y < (scrollRows - 1) * CELL_HEIGHT; ++y) {
        writeRow(0, y, &pixels_[index(0, y + CELL_HEIGHT)], SCREEN_WIDTH);
    }
    fillBox(0, (scrollRows - 1) * CELL_HEIGHT, SCREEN_WIDTH - 1, scrollRows * CELL_HEIGHT - 1, COLOR_BLACK);
    if (mode_ == SCREEN_TEXT) {
        std::copy(textCells_.begin() + TEXT_COLUMNS, textCells_.begin() + scrollRows * TEXT_COLUMNS, textCells_.begin());
        std::fill_n(textCells_.begin() + (scrollRows - 1) * TEXT_COLUMNS, TEXT_COLUMNS, ' ');
    }
}

// Corners may come in any order and may lie off the screen, as setPixel clips. Without a colour
// argument the current colour is used.
void Screen::drawBox(int x1, int y1, int x2, int y2, std::optional<int> color) {
    const Operation operation(*this);
    const std::uint8_t c = paletteIndex(color.value_or(color_));
    const auto [left, right] = std::minmax(x1, x2);
    const auto [top, bottom] = std::minmax(y1, y2);
    for (int x = left; x <= right; ++x) {
        setPixel(x, top, c);
        setPixel(x, bottom, c);
    }
    for (int y = top; y <= bottom; ++y) {
        setPixel(left, y, c);
        setPixel(right, y, c);
    }
}

void Screen::fillBox(int x1, int y1, int x2, int y2, std::optional<int> color) {
    const Operation operation(*this);
    const std::uint8_t c = paletteIndex(color.value_or(color_));
    const auto [left, right] = std::minmax(x1, x2);
    const auto [top, bottom] = std::minmax(y1, y2);
    // Both corners belong to the box, hence the + 1; fillRow clips rows and columns outside the
    // screen.
    for (int y = top; y <= bottom; ++y) fillRow(left, y, c, right - left + 1);
}

// Scanline fill: every pixel reachable from the start through horizontal or
// vertical neighbours that are not of the border colour takes the paint colour.
void Screen::floodFill(int x, int y, int paintColor, int borderColor) {
    const Operation operation(*this);
    const std::uint8_t paint = paletteIndex(paintColor);
    const std::uint8_t border = paletteIndex(borderColor);
    if (x < 0 || y < 0 || x >= SCREEN_WIDTH || y >= SCREEN_HEIGHT) return;
    if (pixels_[index(x, y)] == border) return;
    // Colour alone cannot show what is done, because the area may already hold the paint colour.
    // Without these marks such pixels would be queued again without end.
    std::vector<bool> visited(pixels_.size(), false);
    std::vector<std::pair<int, int>> pending{{x, y}};
    auto fillable = [&](int px, int py) {
        return !visited[index(px, py)] && pixels_[index(px, py)] != border;
    };
    while (!pending.empty()) {
        auto [sx, sy] = pending.back();
        pending.pop_back();
        // A pixel can be queued from several neighbours before its run is painted; the later
        // entries are discarded here.
        if (!fillable(sx, sy)) continue;
        // Finds both ends of the run before painting, then queues fillable pixels above and below
        // while marking it.
        int left = sx;
        while (left > 0 && fillable(left - 1, sy)) --left;
        int right = sx;
        while (right < SCREEN_WIDTH - 1 && fillable(right + 1, sy)) ++right;
        for (int px = left; px <= right; ++px) {
            visited[index(px, sy)] = true;
            setPixel(px, sy, paint);
            if (sy > 0 && fillable(px, sy - 1)) pending.emplace_back(px, sy - 1);
            if (sy < SCREEN_HEIGHT - 1 && fillable(px, sy + 1)) pending.emplace_back(px, sy + 1);
        }
    }
}

PixelImage Screen::getImage(int x1, int y1, int x2, int y2) const {
    const auto [left, right] = std::minmax(x1, x2);
    const auto [top, bottom] = std::minmax(y1, y2);
    PixelImage image{right - left + 1, bottom - top + 1, {}};
    image.pixels.reserve(static_cast<std::size_t>(image.width) * image.height);
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            const bool inside = x >= 0 && y >= 0 && x < SCREEN_WIDTH && y < SCREEN_HEIGHT;
            // Pixels off the screen read as black, so the image keeps the full requested size:
            // columns -1..1 give width 3 with the first one black.
            image.pixels.push_back(inside ? pixels_[index(x, y)] : COLOR_BLACK);
        }
    }
    return image;
}

// Copies the full rectangle, black pixels included, with writeRow clipping it. image.pixels must
// hold width * height entries.
void Screen::putImage(int x, int y, const PixelImage& image) {
    const Operation operation(*this);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(std::max(image.width, 0)));
    for (int r = 0; r < image.height; ++r) {
        const auto from = image.pixels.begin() + static_cast<std::ptrdiff_t>(r) * image.width;
        // Reducing the values here keeps the framebuffer within 0..15 whatever the image contains.
        std::transform(from, from + image.width, row.begin(), [](std::uint8_t value) { return paletteIndex(value); });
        writeRow(x, y + r, row.data(), image.width);
    }
}

// Rows count from 1. In graphics mode the result is 80 blanks, since the mode change clears the
// cells and putCharacter fills them only on the text screen.
std::string Screen::textScreenRow(int row) const {
    if (row < 1 || row > TEXT_MODE_ROWS) return {};
    const auto begin = textCells_.begin() + (row - 1) * TEXT_COLUMNS;
    return {begin, begin + TEXT_COLUMNS};
}

}  // namespace keilo
