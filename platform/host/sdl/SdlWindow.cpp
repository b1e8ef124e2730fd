// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/host/sdl/SdlWindow.h"

#include <SDL.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/Clock.h"
#include "platform/host/Host.h"
#include "platform/host/sdl/SdlHost.h"
#include "platform/host/sdl/WindowScale.h"
#include "platform/host/sdl/X11Display.h"

namespace keilo {

namespace {

constexpr int SDL_WINDOW_DEFAULT_REFRESH_HZ = 60;
// The largest window side the host draws into. SDL's window framebuffer
// counts its bytes in an int, which a window of 32768x32768 overflows; this
// is more than an 8K display's width, and its framebuffer (256 MiB) is far
// inside that count.
constexpr int SDL_WINDOW_MAX_SIDE = 8192;

}  // namespace

SdlWindow::SdlWindow(const SdlHostOptions& options) {
    const bool x11 = std::string_view(SDL_GetCurrentVideoDriver()) == "x11";
    SDL_Rect usable{};
    const int fittingScale = SDL_GetDisplayUsableBounds(0, &usable) == 0 ? windowScaleToFit(usable.w, usable.h) : 1;
    int scale = options.scale == 0 ? fittingScale : options.scale;
    // A full screen that nobody grants leaves the window as it was made: it
    // must then fit the screen, or part of the picture is off it.
    if (options.fullscreen && x11 && !x11GrantsFullscreen()) scale = std::min(scale, fittingScale);
    const Uint32 fullscreen = options.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0;
    window_ = SDL_CreateWindow("Keilo", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, SCREEN_WIDTH * scale,
                               SCREEN_HEIGHT * scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | fullscreen);
    if (window_ == nullptr) throw std::runtime_error(SDL_GetError());
    SDL_SetWindowMinimumSize(window_, SCREEN_WIDTH / 4, SCREEN_HEIGHT / 4);
    SDL_SetWindowMaximumSize(window_, SDL_WINDOW_MAX_SIDE, SDL_WINDOW_MAX_SIDE);
    // On X11 the window surface is shared memory that the X server copies:
    // no OpenGL stack to load, and with whole-number scaling the picture is
    // the same as through a GPU texture. SDL reads this as it makes the
    // first surface. A deep-colour screen's pixels are drawn through the
    // texture, which takes the palette's 8-bit levels exactly.
    const bool sharedMemory = x11 && x11TakesSharedMemoryPixels(window_);
    if (sharedMemory) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    const SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr || (surface->format->BytesPerPixel != 4 && surface->format->BytesPerPixel != 2)) {
        std::string reason = surface == nullptr ? SDL_GetError()
                                                : std::string("unsupported window pixel format ") +
                                                      SDL_GetPixelFormatName(surface->format->format);
        if (x11 && !sharedMemory) {
            reason = "SDL cannot draw on this X screen's " + x11VisualName(window_) + " colours (" + reason +
                     "); the game needs a screen of 15, 16 or 24 bits, or of 30 bits with OpenGL";
        }
        SDL_DestroyWindow(window_);
        throw std::runtime_error(reason);
    }

    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(window_);
    const int refreshHz = display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0
                              ? mode.refresh_rate
                              : SDL_WINDOW_DEFAULT_REFRESH_HZ;
    presentIntervalNanos_ = NANOS_PER_SECOND / refreshHz;
}

SdlWindow::~SdlWindow() { SDL_DestroyWindow(window_); }

void SdlWindow::toggleFullscreen() {
    const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    surfaceLost();
}

void SdlWindow::surfaceLost() {
    surface_ = nullptr;
    presenter_.redrawAll();
}

void SdlWindow::presentIfDue(std::int64_t nowNanos) {
    if (!presenter_.pending()) return;
    if (nowNanos - lastPresentNanos_ < presentIntervalNanos_) return;
    // Pixels that changed and changed back cost no present and no wait.
    if (present()) lastPresentNanos_ = nowNanos;
}

std::int64_t SdlWindow::nextPresentNanos() const {
    return presenter_.pending() ? lastPresentNanos_ + presentIntervalNanos_ : HOST_NO_DEADLINE;
}

void SdlWindow::keepServerSize() {
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window_, &width, &height);
    int serverWidth = 0;
    int serverHeight = 0;
    if (!x11WindowSize(window_, serverWidth, serverHeight) || (serverWidth == width && serverHeight == height)) return;
    const Uint32 fullscreen = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (fullscreen == 0) {
        SDL_SetWindowSize(window_, serverWidth, serverHeight);
    } else if (width > SDL_WINDOW_MAX_SIDE || height > SDL_WINDOW_MAX_SIDE) {
        // A full screen holds SDL's size as it took it, whatever is asked:
        // it is entered afresh, which takes the display's size again.
        SDL_SetWindowFullscreen(window_, 0);
        SDL_SetWindowFullscreen(window_, fullscreen);
    }
    surfaceLost();
}

void SdlWindow::fitWindowInLimit() {
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window_, &width, &height);
    if (width <= SDL_WINDOW_MAX_SIDE && height <= SDL_WINDOW_MAX_SIDE) return;
    SDL_SetWindowSize(window_, std::min(width, SDL_WINDOW_MAX_SIDE), std::min(height, SDL_WINDOW_MAX_SIDE));
}

bool SdlWindow::present() {
    // SDL would make a framebuffer too large for its byte count: nothing is
    // drawn until the window is back in the limit.
    int pixelWidth = 0;
    int pixelHeight = 0;
    SDL_GetWindowSizeInPixels(window_, &pixelWidth, &pixelHeight);
    if (pixelWidth > SDL_WINDOW_MAX_SIDE || pixelHeight > SDL_WINDOW_MAX_SIDE) return true;
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr || surface->w > SDL_WINDOW_MAX_SIDE || surface->h > SDL_WINDOW_MAX_SIDE) return true;
    if (surface != surface_ || surface->w != surfaceWidth_ || surface->h != surfaceHeight_) {
        // A new surface may have another format, and the window may show only
        // part of it: after a full screen that no window manager granted,
        // SDL's surface has the screen's size, the window its old one.
        surface_ = surface;
        surfaceWidth_ = surface->w;
        surfaceHeight_ = surface->h;
        shownWidth_ = surface->w;
        shownHeight_ = surface->h;
        int windowWidth = 0;
        int windowHeight = 0;
        if (x11WindowSize(window_, windowWidth, windowHeight)) {
            shownWidth_ = std::min(windowWidth, surface->w);
            shownHeight_ = std::min(windowHeight, surface->h);
        }
        for (std::size_t i = 0; i < surfaceColors_.size(); ++i) {
            const std::uint32_t rgb = PALETTE_RGB[i];
            surfaceColors_[i] = SDL_MapRGB(surface->format, (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
        }
        presenter_.redrawAll();
    }
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) {
        presenter_.redrawAll();
        return true;
    }
    const OutputRect drawn = presenter_.present({static_cast<std::uint8_t*>(surface->pixels), surface->pitch, shownWidth_,
                                                 shownHeight_, surface->format->BytesPerPixel, surfaceColors_});
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (drawn.empty()) return false;
    const SDL_Rect rect{drawn.x, drawn.y, drawn.width, drawn.height};
    // A surface that SDL has invalidated meanwhile is drawn afresh next time.
    if (SDL_UpdateWindowSurfaceRects(window_, &rect, 1) != 0) presenter_.redrawAll();
    ++presents_;
    return true;
}

}  // namespace keilo
