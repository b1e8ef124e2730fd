// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/host/PictureLayout.h"
#include "platform/Screen.h"

namespace keilo {

// A host's output: pixels of 2 or 4 bytes, row after row, and the palette
// in the output's own pixel format.
struct OutputPixels {
    std::uint8_t* base = nullptr;
    std::ptrdiff_t pitch = 0;  // bytes from one row to the next
    int width = 0;
    int height = 0;
    int bytesPerPixel = 4;
    std::array<std::uint32_t, 16> colors{};
};

// A rectangle of output pixels.
struct OutputRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    [[nodiscard]] bool empty() const { return width <= 0 || height <= 0; }
};

// Puts the screen on a host's output: lays the picture out for the output's
// size (see layoutPicture), draws only the rectangle that changed on the
// screen since the last present (the screen's dirty rectangle), and the
// whole output, border included, when the output is new or has lost what it
// showed. A host only hands over its pixels and puts the rectangle drawn on
// its surface.
class Presenter {
public:
    // The screen to present; the next present draws it whole.
    void attach(const Screen& screen);

    // Whether the output does not yet show what is on the screen.
    [[nodiscard]] bool pending() const;

    // The output has lost what it showed (resized, exposed, replaced, a
    // present that failed): the next present draws it whole.
    void redrawAll() { redrawAll_ = true; }

    // Draws what the output does not show yet and returns the rectangle of
    // the output drawn; empty when nothing needed drawing.
    OutputRect present(const OutputPixels& output);

private:
    const Screen* screen_ = nullptr;
    PictureLayout layout_;
    int layoutHeight_ = 0;
    std::uint64_t shownChanges_ = 0;
    bool redrawAll_ = true;
};

}  // namespace keilo
