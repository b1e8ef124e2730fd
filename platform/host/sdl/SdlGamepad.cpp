// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/host/sdl/SdlGamepad.h"

#include <SDL.h>

#include <algorithm>

#include "platform/Keyboard.h"
#include "platform/host/sdl/DescriptorRoom.h"
#include "platform/host/sdl/StderrGate.h"

namespace keilo {

namespace {

// Turns the buttons of connected game controllers into key presses. poll has SDL read the pads,
// which queues their changes as SDL events; the host takes these from the queue and hands them to
// handleEvent, which opens and closes pads and passes button changes to repeat_. tend types the
// repeats that are due and polls again once the last reading is old enough; nextWakeNanos gives a
// wait the time for that. Buttons without a case here give nullopt and type nothing.
std::optional<PadButton> padButtonOf(Uint8 button) {
    switch (button) {
        case SDL_CONTROLLER_BUTTON_A: return PadButton::PAD_A;
        case SDL_CONTROLLER_BUTTON_B: return PadButton::PAD_B;
        case SDL_CONTROLLER_BUTTON_X: return PadButton::PAD_X;
        case SDL_CONTROLLER_BUTTON_Y: return PadButton::PAD_Y;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return PadButton::PAD_LEFT_SHOULDER;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return PadButton::PAD_RIGHT_SHOULDER;
        case SDL_CONTROLLER_BUTTON_BACK: return PadButton::PAD_BACK;
        case SDL_CONTROLLER_BUTTON_START: return PadButton::PAD_START;
        case SDL_CONTROLLER_BUTTON_DPAD_UP: return PadButton::PAD_DPAD_UP;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return PadButton::PAD_DPAD_DOWN;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return PadButton::PAD_DPAD_LEFT;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return PadButton::PAD_DPAD_RIGHT;
        default: return std::nullopt;
    }
}

}  // namespace

SdlGamepad::SdlGamepad() {
    // Keeps SDL's event pump from reading the pads itself, which leaves the reading to poll.
    SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        sayOnStderr(std::string("no game controllers (") + SDL_GetError() + ")");
        return;
    }
    // The controllers' watch on the devices holds descriptors of its own.
    if (!descriptorsToSpare()) {
        // available_ is still false here, so the destructor will not quit the subsystem a second
        // time.
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        sayOnStderr("no game controllers (too few file descriptors are allowed)");
        return;
    }
    available_ = true;
    // The pads already there are announced as added, like those that come.
}

SdlGamepad::~SdlGamepad() {
    if (!available_) return;
    for (const auto& [instance, controller] : controllers_) SDL_GameControllerClose(controller);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

void SdlGamepad::setRepeatRate(std::int64_t delayNanos, std::int64_t intervalNanos) {
    repeat_.setRate(delayNanos, intervalNanos);
}

void SdlGamepad::poll(std::int64_t nowNanos) {
    if (!available_) return;
    SDL_GameControllerUpdate();
    lastPollNanos_ = nowNanos;
}

void SdlGamepad::open(int deviceIndex) {
    if (!SDL_IsGameController(deviceIndex)) return;
    // The device index is only a position in SDL's present list; later events name the pad by its
    // instance id, so that is the key.
    const SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    // Opening a pad again would raise SDL's reference count, and the single close would then leave
    // it open.
    if (controllers_.contains(instance)) return;
    if (SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex)) controllers_[instance] = controller;
}

// A pad pulled out with a button down lets go of every button: which of the
// held ones were its own no longer matters to anyone.
void SdlGamepad::close(SDL_JoystickID instance) {
    const auto found = controllers_.find(instance);
    if (found == controllers_.end()) return;
    SDL_GameControllerClose(found->second);
    controllers_.erase(found);
    repeat_.releaseAll();
}

bool SdlGamepad::handleEvent(const SDL_Event& event, std::int64_t nowNanos, KeyQueue* keys) {
    switch (event.type) {
        // SDL puts a device index in which for an added pad, but an instance id for a removed one.
        case SDL_CONTROLLERDEVICEADDED: open(event.cdevice.which); return true;
        case SDL_CONTROLLERDEVICEREMOVED: close(event.cdevice.which); return true;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: {
            const std::optional<PadButton> button = padButtonOf(event.cbutton.button);
            if (!button || !controllers_.contains(event.cbutton.which)) return true;
            if (event.type == SDL_CONTROLLERBUTTONUP) {
                repeat_.release(*button);
            } else if (keys != nullptr) {
                repeat_.press(*button, nowNanos, *keys);
            }
            return true;
        }
        default: return false;
    }
}

void SdlGamepad::tend(std::int64_t nowNanos, KeyQueue* keys) {
    if (keys != nullptr) repeat_.repeatDue(nowNanos, *keys);
    // A wait wakes a little early, its own timer being whole milliseconds:
    // reading the pads then saves a second wake-up for the rest.
    if (!controllers_.empty() && nowNanos - lastPollNanos_ >= PAD_POLL_NANOS - PAD_POLL_SLACK_NANOS) poll(nowNanos);
}

std::optional<std::int64_t> SdlGamepad::nextWakeNanos() const {
    if (controllers_.empty()) return std::nullopt;
    std::int64_t wake = lastPollNanos_ + PAD_POLL_NANOS;
    // A pad read at 100 ms is due at 110 ms, but a repeat due at 104 ms brings the wake forward to
    // 104 ms.
    if (const auto repeat = repeat_.nextRepeatNanos()) wake = std::min(wake, *repeat);
    return wake;
}

}  // namespace keilo
