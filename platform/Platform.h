// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "platform/Announcer.h"
#include "platform/Clock.h"
#include "platform/host/Host.h"
#include "platform/Keyboard.h"
#include "platform/Music.h"
#include "platform/Random.h"
#include "platform/Screen.h"

namespace keilo {

// The platform services the game draws on, all bound to one host.
struct Platform {
    explicit Platform(Host& outside)
        : host(outside), announcer(outside), keyboard(outside, screen, &announcer), clock(outside, &announcer),
          music(outside, clock) {
        host.attach(keyboard.queue(), screen);
    }
    ~Platform() = default;
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    Host& host;
    Screen screen;
    Announcer announcer;
    Keyboard keyboard;
    Clock clock;
    Random random;
    MusicPlayer music;
};

}  // namespace keilo
