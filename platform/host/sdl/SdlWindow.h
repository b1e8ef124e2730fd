// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <array>
#include <cstdint>

#include "platform/Screen.h"
#include "platform/host/Presenter.h"

struct SDL_Window;
struct SDL_Surface;

namespace keilo {

struct SdlHostOptions;

// The desktop host's window, titled "Keilo", and the presents of the screen
// into its surface. The picture is put on the window at most once per
// display refresh, and only the part of it that changed.
class SdlWindow {
public:
    // Opens the window, SDL's video started; throws std::runtime_error, the
    // reason in what(), when it cannot be opened or its pixels cannot be
    // drawn. The size is options.scale times 640x480, or the largest that
    // fits the desktop where that is 0.
    explicit SdlWindow(const SdlHostOptions& options);
    ~SdlWindow();
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    [[nodiscard]] SDL_Window* handle() const { return window_; }

    void attach(const Screen& screen) { presenter_.attach(screen); }

    // Presents a changed picture if a display refresh has passed since the
    // last present.
    void presentIfDue(std::int64_t nowNanos);
    // When a changed picture is next due, or HOST_NO_DEADLINE when nothing
    // changed.
    [[nodiscard]] std::int64_t nextPresentNanos() const;

    void toggleFullscreen();
    // What the window showed is gone, and so may be what is known of its
    // surface: the next present measures it again and draws it whole.
    void surfaceLost();
    // Puts back the size that the X server has for the window where SDL took
    // another one from a notice that another client sent.
    void keepServerSize();
    // Without a window manager nothing holds the window to its maximum size:
    // one made larger is asked back into it.
    void fitWindowInLimit();

    // How many times a changed picture has been put on the window.
    [[nodiscard]] std::uint64_t presentCount() const { return presents_; }

private:
    // Puts the changed part of the picture on the window; false when the
    // window already showed it.
    bool present();

    SDL_Window* window_ = nullptr;
    SDL_Surface* surface_ = nullptr;
    int surfaceWidth_ = 0;
    int surfaceHeight_ = 0;
    // The part of the surface that the window shows.
    int shownWidth_ = 0;
    int shownHeight_ = 0;

    Presenter presenter_;
    std::array<std::uint32_t, 16> surfaceColors_{};
    std::int64_t presentIntervalNanos_ = 0;
    std::int64_t lastPresentNanos_ = 0;
    std::uint64_t presents_ = 0;
};

}  // namespace keilo
