// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/host/Presenter.h"

#include <algorithm>
#include <cstring>

namespace keilo {

namespace {

// Output rows [y0, y1) and columns [x0, x1) of the picture box; an output
// row that samples the same screen row as the one above is copied from it.
template <typename Pixel>
void drawRows(const OutputPixels& output, const PictureLayout& layout, const std::uint8_t* pixels, int x0, int x1,
              int y0, int y1) {
    // Null until one row is drawn, since only a row drawn in this call is copied from.
    const Pixel* previous = nullptr;
    for (int y = y0; y < y1; ++y) {
        // The pitch counts bytes, so it is applied before the cast to Pixel. Adding layout.left
        // then lets x index both the output and sourceColumn.
        auto* out = reinterpret_cast<Pixel*>(output.base + static_cast<std::ptrdiff_t>(layout.top + y) * output.pitch) +
                    layout.left;
        if (previous != nullptr && layout.sourceRow[y] == layout.sourceRow[y - 1]) {
            std::memcpy(out + x0, previous + x0, sizeof(Pixel) * static_cast<std::size_t>(x1 - x0));
        } else {
            const std::uint8_t* row = pixels + static_cast<std::ptrdiff_t>(layout.sourceRow[y]) * SCREEN_WIDTH;
            for (int x = x0; x < x1; ++x) out[x] = static_cast<Pixel>(output.colors[row[layout.sourceColumn[x]]]);
        }
        previous = out;
    }
}

// Fills only output.width pixels a row; bytes that the pitch adds beyond them stay untouched.
template <typename Pixel>
void fillAll(const OutputPixels& output, std::uint32_t color) {
    for (int y = 0; y < output.height; ++y) {
        auto* out = reinterpret_cast<Pixel*>(output.base + static_cast<std::ptrdiff_t>(y) * output.pitch);
        std::fill(out, out + output.width, static_cast<Pixel>(color));
    }
}

}  // namespace

// The flag is needed because shownChanges_ may still hold another screen's count, which could
// happen to equal this one's.
void Presenter::attach(const Screen& screen) {
    screen_ = &screen;
    redrawAll_ = true;
}

bool Presenter::pending() const {
    return screen_ != nullptr && (redrawAll_ || screen_->changeCount() != shownChanges_);
}

OutputRect Presenter::present(const OutputPixels& output) {
    if (screen_ == nullptr) return {};
    const int height = screen_->height();
    // The screen height counts too: text and graphics screens use different row maps even in an
    // output of the same size. The initial layout has size 0, so the first real output also lands
    // here.
    if (output.width != layout_.outputWidth || output.height != layout_.outputHeight || height != layoutHeight_) {
        redrawAll_ = true;
    }
    // Recorded on every path, including the early return below, so that pending() turns false
    // until the screen changes again.
    shownChanges_ = screen_->changeCount();
    DirtyRect changed = screen_->takeDirtyRect();
    const bool all = redrawAll_;
    if (all) {
        layout_ = layoutPicture(output.width, output.height, height);
        layoutHeight_ = height;
        // Changed rectangles include their last column and row, hence the - 1; outputRange turns
        // them into half-open output ranges.
        changed = {0, 0, SCREEN_WIDTH - 1, height - 1};
        if (output.bytesPerPixel == 4) {
            fillAll<std::uint32_t>(output, output.colors[COLOR_BLACK]);
        } else {
            fillAll<std::uint16_t>(output, output.colors[COLOR_BLACK]);
        }
        redrawAll_ = false;
    } else if (changed.empty()) {
        return {};
    }
    int x0 = 0;
    int x1 = 0;
    int y0 = 0;
    int y1 = 0;
    outputRange(layout_.sourceColumn, changed.x0, changed.x1, x0, x1);
    outputRange(layout_.sourceRow, changed.y0, changed.y1, y0, y1);
    // When the picture is scaled down, a small change may fall on source pixels that no output
    // pixel samples. Nothing is drawn then, and the rectangle returned is empty.
    if (x0 < x1 && y0 < y1) {
        if (output.bytesPerPixel == 4) {
            drawRows<std::uint32_t>(output, layout_, screen_->pixels(), x0, x1, y0, y1);
        } else {
            drawRows<std::uint16_t>(output, layout_, screen_->pixels(), x0, x1, y0, y1);
        }
    }
    // A full redraw also painted the border, so the host must put up the whole output, not just
    // the picture box.
    if (all) return {0, 0, output.width, output.height};
    return {layout_.left + x0, layout_.top + y0, x1 - x0, y1 - y0};
}

}  // namespace keilo
