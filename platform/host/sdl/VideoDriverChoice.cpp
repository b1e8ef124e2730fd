// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/host/sdl/VideoDriverChoice.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "platform/host/sdl/WaylandDisplay.h"

namespace keilo {

namespace {

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// The drivers that open a real window, in SDL's order of preference. SDL
// would otherwise fall back to off-screen drivers and run without a window.
// Wayland is tried only in a Wayland session: outside one, its library
// complains on stderr.
std::string windowingDrivers() {
    std::string drivers;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const std::string_view name = SDL_GetVideoDriver(i);
        const bool windowing = name == "x11" || name == "windows" || name == "cocoa" ||
                               (name == "wayland" && (isSet("WAYLAND_DISPLAY") || isSet("WAYLAND_SOCKET")));
        if (!windowing) continue;
        if (!drivers.empty()) drivers += ',';
        drivers += name;
    }
    return drivers;
}

std::vector<std::string> splitDrivers(std::string_view list) {
    std::vector<std::string> names;
    while (!list.empty()) {
        const std::size_t comma = std::min(list.find(','), list.size());
        if (comma > 0) names.emplace_back(list.substr(0, comma));
        list.remove_prefix(std::min(comma + 1, list.size()));
    }
    return names;
}

std::string joinDrivers(const std::vector<std::string>& names, std::string_view separator) {
    std::string joined;
    for (const std::string& name : names) {
        if (!joined.empty()) joined += separator;
        joined += name;
    }
    return joined;
}

// The drivers asked for by SDL_VIDEODRIVER, checked before SDL is: one that
// this SDL lacks would be told as an unreachable display, and Wayland's
// start-up must not meet what it cannot bear.
void checkAskedDrivers(std::string_view asked) {
    std::vector<std::string> known;
    known.reserve(static_cast<std::size_t>(std::max(0, SDL_GetNumVideoDrivers())));
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) known.emplace_back(SDL_GetVideoDriver(i));
    const std::vector<std::string> names = splitDrivers(asked);
    const auto isKnown = [&known](const std::string& name) {
        return std::any_of(known.begin(), known.end(),
                           [&name](const std::string& k) { return SDL_strcasecmp(k.c_str(), name.c_str()) == 0; });
    };
    if (std::none_of(names.begin(), names.end(), isKnown)) {
        throw std::runtime_error("the video driver '" + std::string(asked) +
                                 "' (SDL_VIDEODRIVER) is not available; this SDL has " + joinDrivers(known, ", "));
    }
    const bool onlyWayland = std::all_of(names.begin(), names.end(), [&](const std::string& name) {
        return !isKnown(name) || SDL_strcasecmp(name.c_str(), "wayland") == 0;
    });
    if (onlyWayland) {
        if (std::string reason = waylandUnusableReason(); !reason.empty()) throw std::runtime_error(reason);
    }
}

// The game's own choice of driver: Wayland is left out where the compositor
// could not bear it, and an X display is there to go to instead.
std::string chosenDrivers() {
    std::vector<std::string> drivers = splitDrivers(windowingDrivers());
    if (drivers.empty()) throw std::runtime_error("no display (this SDL has no windowing video driver)");
    const auto wayland = std::find(drivers.begin(), drivers.end(), "wayland");
    if (wayland != drivers.end()) {
        if (std::string reason = waylandUnusableReason(); !reason.empty()) {
            drivers.erase(wayland);
            if (drivers.empty() || !isSet("DISPLAY")) throw std::runtime_error(reason);
        }
    }
    return joinDrivers(drivers, ",");
}

}  // namespace

void chooseVideoDrivers() {
    if (const char* asked = std::getenv("SDL_VIDEODRIVER"); asked != nullptr && *asked != '\0') {
        checkAskedDrivers(asked);
    } else {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, chosenDrivers().c_str());
    }
}

std::string noDisplayReason(const char* sdlError) {
    if (!isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY")) return "no display (DISPLAY is not set)";
    if (isSet("DISPLAY")) return std::string("cannot reach display ") + std::getenv("DISPLAY") + " (" + sdlError + ")";
    return sdlError;
}

}  // namespace keilo
