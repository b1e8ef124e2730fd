// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/host/sdl/WaylandDisplay.h"

#include <SDL_syswm.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace keilo {

namespace {

std::string displayName() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    return name != nullptr && *name != '\0' ? name : "wayland-0";
}

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Runs inside the round trip, once for each global the compositor announces; `data` is the
// caller's `seat` flag, which is only ever set, so several seats count as one.
void noteGlobal(void* data, wl_registry* /*registry*/, std::uint32_t /*name*/, const char* interface,
                std::uint32_t /*version*/) {
    if (std::string_view(interface) == wl_seat_interface.name) *static_cast<bool*>(data) = true;
}

// Nothing to do, but the listener needs it: the Wayland library aborts on an event whose handler
// is null.
void forgetGlobal(void* /*data*/, wl_registry* /*registry*/, std::uint32_t /*name*/) {}

}  // namespace

std::string waylandUnusableReason() {
    if (isSet("WAYLAND_SOCKET")) return {};
    const std::string name = displayName();
    // A name that starts with '/' is the socket's whole path and needs no runtime directory;
    // displayName() is never empty, so front() is valid.
    if (name.front() != '/' && !isSet("XDG_RUNTIME_DIR")) return "no Wayland display (XDG_RUNTIME_DIR is not set)";
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) return "cannot reach Wayland display " + name + " (" + std::strerror(errno) + ")";
    bool seat = false;
    const wl_registry_listener listener{noteGlobal, forgetGlobal};
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &seat);
    // The compositor answers the round trip after announcing its globals, so `seat` is settled
    // once this succeeds.
    const bool answered = wl_display_roundtrip(display) >= 0;
    // Read before the disconnect, which frees the display.
    const int error = wl_display_get_error(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    if (!answered) return "Wayland display " + name + " did not answer (" + std::strerror(error) + ")";
    if (!seat) return "the Wayland compositor on " + name + " has no seat, no keyboard to play with";
    return {};
}

std::string waylandConnectionLoss(SDL_Window* window) {
    SDL_SysWMinfo info;
    // SDL reads the version to know the layout of `info`, so it is filled in before the call.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_WAYLAND) return {};
    const int error = wl_display_get_error(info.info.wl.display);
    if (error == 0) return {};
    const bool closed = error == EPIPE || error == ECONNRESET;
    return displayName() + ": " + (closed ? "the compositor closed it" : std::strerror(error));
}

}  // namespace keilo
