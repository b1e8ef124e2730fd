// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <SDL_events.h>
#include <SDL_gamecontroller.h>

#include <cstdint>
#include <map>
#include <optional>

#include "platform/host/PadRepeat.h"

namespace keilo {

class KeyQueue;

// The desktop's game controllers through SDL's game controller interface,
// whose built-in mapping database (and SDL_GAMECONTROLLERCONFIG) makes
// common pads work unconfigured. Pads come and go while the game runs. The
// buttons type the keys of padBindings(), held ones repeating at the
// keyboard's rate (see PadRepeat).
//
// SDL would poll its joysticks every millisecond of a wait while one is
// connected; this reads them itself instead: in every pumpEvents, and in a
// wait every PAD_POLL_NANOS while a pad is connected: a hundred wake-ups a
// second instead of a thousand. Without a pad a wait wakes for nothing.
class SdlGamepad {
public:
    static constexpr std::int64_t PAD_POLL_NANOS = 10'000'000;
    static constexpr std::int64_t PAD_POLL_SLACK_NANOS = 2'000'000;

    // Opens SDL's game controller subsystem; without it (one line on stderr)
    // the game plays on with the keyboard alone.
    SdlGamepad();
    ~SdlGamepad();
    SdlGamepad(const SdlGamepad&) = delete;
    SdlGamepad& operator=(const SdlGamepad&) = delete;

    void setRepeatRate(std::int64_t delayNanos, std::int64_t intervalNanos);
    // Reads the pads: their changes become SDL events.
    void poll(std::int64_t nowNanos);
    // Takes a controller event (false for any other); keys go to `keys`
    // when it is there.
    bool handleEvent(const SDL_Event& event, std::int64_t nowNanos, KeyQueue* keys);
    // Types the held button's repeats that are due, and reads the pads when
    // a poll is due.
    void tend(std::int64_t nowNanos, KeyQueue* keys);
    // When a wait must wake next for the pads; nothing without a pad.
    [[nodiscard]] std::optional<std::int64_t> nextWakeNanos() const;

    [[nodiscard]] std::size_t connected() const { return controllers_.size(); }

private:
    void open(int deviceIndex);
    void close(SDL_JoystickID instance);

    bool available_ = false;
    std::map<SDL_JoystickID, SDL_GameController*> controllers_;
    PadRepeat repeat_;
    std::int64_t lastPollNanos_ = 0;
};

}  // namespace keilo
