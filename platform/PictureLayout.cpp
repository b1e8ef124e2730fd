/*
 * Fits the screen picture into an output of another size and finds what changed since it was last
 * shown. layoutPicture precomputes which source pixel an output column or row shows, and
 * outputRange searches those ascending tables to turn a source span back into output pixels.
 * ShownPicture keeps a copy of the shown pixels: showAll takes it, then takeChanged compares
 * against it and updates it.
 */
#include "platform/PictureLayout.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace keilo {

namespace {

// Prefers a whole multiple, which keeps source pixels equally large: 1920x1080 gives scale 2 and a
// 1280x960 box. A smaller output gets a shrunken 4:3 box: 500x300 gives 400x300.
void pictureBox(int outputWidth, int outputHeight, int& boxWidth, int& boxHeight) {
    const int scale = std::min(outputWidth / SCREEN_WIDTH, outputHeight / SCREEN_HEIGHT);
    if (scale >= 1) {
        boxWidth = SCREEN_WIDTH * scale;
        boxHeight = SCREEN_HEIGHT * scale;
        return;
    }
    boxWidth = std::min(outputWidth, outputHeight * 4 / 3);
    boxHeight = boxWidth * 3 / 4;
}

// Nearest neighbour: output pixel i of n samples the source pixel under its
// centre.
int sampleAt(int i, int outputSize, int sourceSize) {
    return static_cast<int>((2LL * i + 1) * sourceSize / (2LL * outputSize));
}

}  // namespace

PictureLayout layoutPicture(int outputWidth, int outputHeight, int sourceHeight) {
    PictureLayout layout;
    layout.outputWidth = outputWidth;
    layout.outputHeight = outputHeight;
    int boxWidth = 0;
    int boxHeight = 0;
    pictureBox(outputWidth, outputHeight, boxWidth, boxHeight);
    layout.sourceColumn.resize(static_cast<std::size_t>(std::max(boxWidth, 0)));
    for (int x = 0; x < boxWidth; ++x) layout.sourceColumn[x] = sampleAt(x, boxWidth, SCREEN_WIDTH);
    if (sourceHeight == SCREEN_HEIGHT) {
        layout.sourceRow.resize(static_cast<std::size_t>(std::max(boxHeight, 0)));
        for (int y = 0; y < boxHeight; ++y) layout.sourceRow[y] = sampleAt(y, boxHeight, SCREEN_HEIGHT);
    } else {
        // Character rows of equal height keep every line of text alike; the
        // few pixel rows this leaves over join the border.
        const int lines = sourceHeight / CELL_HEIGHT;
        // A box 960 high with 25 lines gives lineHeight 38 and uses 950 rows. With fewer rows than
        // lines it is 0, the table stays empty and the loop never divides by it.
        const int lineHeight = boxHeight / lines;
        layout.sourceRow.resize(static_cast<std::size_t>(std::max(lineHeight * lines, 0)));
        for (int y = 0; y < lineHeight * lines; ++y) {
            layout.sourceRow[y] = y / lineHeight * CELL_HEIGHT + sampleAt(y % lineHeight, lineHeight, CELL_HEIGHT);
        }
    }
    layout.left = (outputWidth - static_cast<int>(layout.sourceColumn.size())) / 2;
    layout.top = (outputHeight - static_cast<int>(layout.sourceRow.size())) / 2;
    return layout;
}

// from and to are both included, but last is one past the end: at scale 2, source 5..5 gives 10
// and 12. A source pixel skipped by shrinking gives first == last.
void outputRange(const std::vector<int>& source, int from, int to, int& first, int& last) {
    first = static_cast<int>(std::lower_bound(source.begin(), source.end(), from) - source.begin());
    last = static_cast<int>(std::upper_bound(source.begin(), source.end(), to) - source.begin());
}

// takeChanged compares height_ rows, so a change of screen height needs a new showAll first.
void ShownPicture::showAll(const Screen& screen) {
    height_ = screen.height();
    const std::uint8_t* pixels = screen.pixels();
    pixels_.assign(pixels, pixels + static_cast<std::ptrdiff_t>(SCREEN_WIDTH) * height_);
}

DirtyRect ShownPicture::takeChanged(const Screen& screen) {
    DirtyRect changed;
    const std::uint8_t* pixels = screen.pixels();
    for (int y = 0; y < height_; ++y) {
        const std::uint8_t* now = pixels + static_cast<std::ptrdiff_t>(y) * SCREEN_WIDTH;
        std::uint8_t* shown = pixels_.data() + static_cast<std::ptrdiff_t>(y) * SCREEN_WIDTH;
        // Past this test the row holds a difference, which is what stops the two scans below.
        if (std::memcmp(now, shown, SCREEN_WIDTH) == 0) continue;
        int first = 0;
        while (now[first] == shown[first]) ++first;
        int last = SCREEN_WIDTH - 1;
        while (now[last] == shown[last]) --last;
        changed.x0 = std::min(changed.x0, first);
        changed.x1 = std::max(changed.x1, last);
        changed.y0 = std::min(changed.y0, y);
        changed.y1 = y;
        std::memcpy(shown, now, SCREEN_WIDTH);
    }
    return changed;
}

}  // namespace keilo
