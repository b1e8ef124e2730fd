// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/host/sdl/SdlHost.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/CodePage437.h"
#include "platform/Keyboard.h"
#include "platform/host/sdl/KeyMapping.h"
#include "platform/host/sdl/SdlAudio.h"
#include "platform/host/sdl/SdlGamepad.h"
#include "platform/host/sdl/SdlWindow.h"
#include "platform/host/sdl/SignalWake.h"
#include "platform/host/sdl/SpeechOutput.h"
#include "platform/host/sdl/VideoDriverChoice.h"
#include "platform/host/sdl/WaylandDisplay.h"
#include "platform/host/sdl/X11Display.h"
#include "platform/host/sdl/StderrGate.h"

namespace keilo {

namespace {

constexpr std::int64_t SDL_HOST_MILLI = 1'000'000;
// How often a wait looks for a signal when no signal wakes it.
constexpr std::int64_t SDL_HOST_SIGNAL_SLICE_NANOS = 40 * SDL_HOST_MILLI;
// A device that never needs tending leaves a wait for a key without a
// deadline.
static_assert(SDL_AUDIO_NEVER == HOST_NO_DEADLINE);
// Below this the event wait's whole milliseconds are too coarse: the rest is
// slept with the thread sleep, and its last stretch, where the sleep would
// overshoot, is spun.
constexpr std::int64_t SDL_HOST_FINE_WAIT_NANOS = 2 * SDL_HOST_MILLI;
constexpr std::int64_t SDL_HOST_SPIN_NANOS = 100'000;
// How long the sound may go on after the window is closed or a signal came:
// a 40 ms cue that was sounding, or about to, is heard whole rather than cut
// with a click, and the program still ends at once.
constexpr std::int64_t SDL_HOST_END_SOUND_NANOS = 80 * SDL_HOST_MILLI;

std::int64_t steadyNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::int64_t localTimeOfDayNanos() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const auto wholeSeconds = floor<seconds>(now);
    const std::time_t t = system_clock::to_time_t(wholeSeconds);
    std::tm local{};
    localtime_r(&t, &local);
    const std::int64_t secondsOfDay = local.tm_hour * 3600LL + local.tm_min * 60LL + local.tm_sec;
    return secondsOfDay * NANOS_PER_SECOND + duration_cast<nanoseconds>(now - wholeSeconds).count();
}

// The last part of SDL to go also takes SDL's shared state with it.
void quitVideo() {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (SDL_WasInit(0) == 0) SDL_Quit();
}

}  // namespace

SdlHost::SdlHost(const SdlHostOptions& options) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // Keeps a compositing desktop's tear-free presenting for the window.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    chooseVideoDrivers();
    installDisplayErrorHandlers();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        const std::string reason = noDisplayReason(SDL_GetError());
        quitVideo();
        throw std::runtime_error(reason);
    }
    try {
        window_ = std::make_unique<SdlWindow>(options);
    } catch (const std::runtime_error&) {
        quitVideo();
        throw;
    }
    SDL_StartTextInput();
    // Tells the window's changes of size that SDL does not report.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);

    dayStartNanos_ = localTimeOfDayNanos();
    steadyStartNanos_ = steadyNanos();
    audio_ = std::make_unique<SdlAudio>([this] { return clockNanos(); });
    // After the sound, whose thread is started with the fewest descriptors
    // open. A held button repeats as a held key does.
    gamepad_ = std::make_unique<SdlGamepad>();
    int repeatDelayMs = 0;
    int repeatIntervalMs = 0;
    if (x11KeyRepeat(window_->handle(), repeatDelayMs, repeatIntervalMs)) {
        gamepad_->setRepeatRate(repeatDelayMs * SDL_HOST_MILLI, repeatIntervalMs * SDL_HOST_MILLI);
    }
    signalWake_ = std::make_unique<SignalWake>();
    if (options.speak) {
        std::string whyNot;
        speech_ = SpeechOutput::open(whyNot);
        if (!speech_) sayOnStderr("no speech (" + whyNot + "); playing on without it");
    }
}

bool SdlHost::announces() { return speech_ != nullptr; }

void SdlHost::announce(std::string_view lines, std::string_view /*state*/) {
    if (speech_) speech_->say(lines);
}

SdlHost::~SdlHost() {
    // The notes still queued play to their end first.
    audio_.reset();
    signalWake_.reset();
    gamepad_.reset();
    SDL_StopTextInput();
    window_.reset();
    quitVideo();
}

void SdlHost::attach(KeyQueue& keys, const Screen& screen) {
    keys_ = &keys;
    screen_ = &screen;
    window_->attach(screen);
}

void SdlHost::attachTones(const ToneTimeline* tones) { audio_->attachTones(tones); }

std::int64_t SdlHost::clockNanos() { return dayStartNanos_ + (steadyNanos() - steadyStartNanos_); }

std::uint64_t SdlHost::presentCount() const { return window_->presentCount(); }

void SdlHost::pumpEvents() {
    if (ended_) return;
    SDL_Event event;
    gamepad_->poll(clockNanos());
    SDL_PumpEvents();
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) handleEvent(event);
    reportRefusedRequest();
    tend();
}

void SdlHost::tend() {
    checkSignal();
    gamepad_->tend(clockNanos(), keys_);
    audio_->tend(clockNanos());
    window_->presentIfDue(clockNanos());
}

void SdlHost::sleepUntil(std::int64_t deadlineNanos) { wait(deadlineNanos, false); }

void SdlHost::waitForInput(std::int64_t deadlineNanos) { wait(deadlineNanos, true); }

// The wait wakes only for what is due: its deadline, a changed frame's
// present, the sound device's tending; everything else (keys, the window, a
// signal) comes as an event. Waiting for a key alone, with nothing due, it
// sleeps in SDL's event wait without a timeout.
void SdlHost::wait(std::int64_t deadlineNanos, bool untilKey) {
    pumpEvents();
    for (;;) {
        if (ended_ || (untilKey && keys_ != nullptr && !keys_->empty())) return;
        const std::int64_t now = clockNanos();
        if (now >= deadlineNanos) return;
        std::int64_t wake = std::min({deadlineNanos, audio_->nextTendNanos(now), window_->nextPresentNanos()});
        if (!signalWake_->wakesTheWait()) wake = std::min(wake, now + SDL_HOST_SIGNAL_SLICE_NANOS);
        if (const auto padWake = gamepad_->nextWakeNanos()) wake = std::min(wake, *padWake);
        const std::int64_t remaining = wake - now;
        // Events are fetched only when one has arrived: the fine and the
        // spinning stretches stay free of window-system calls.
        if (remaining >= SDL_HOST_FINE_WAIT_NANOS) {
            const int timeoutMillis =
                wake == HOST_NO_DEADLINE
                    ? -1
                    : static_cast<int>(std::min<std::int64_t>(remaining / SDL_HOST_MILLI - 1, INT_MAX));
            if (SDL_WaitEventTimeout(nullptr, timeoutMillis) == 1) {
                pumpEvents();
                continue;
            }
        } else if (remaining > 2 * SDL_HOST_SPIN_NANOS) {
            std::this_thread::sleep_for(std::chrono::nanoseconds(remaining - SDL_HOST_SPIN_NANOS));
        } else {
            std::this_thread::yield();
        }
        tend();
    }
}

// Told after the events that came before it, so that a window destroyed by
// another client is told as that alone.
void SdlHost::reportRefusedRequest() {
    const std::string refused = takeRefusedRequest();
    if (refused.empty() || refusedReported_) return;
    refusedReported_ = true;
    sayOnStderr("the display refused a request (" + refused + "); playing on");
}

void SdlHost::checkSignal() {
    if (const int signalNumber = signalWake_->received(); signalNumber != 0) endProgram(128 + signalNumber);
}

// A note that sounds as the program is ended is heard to its end, but a long
// queue of notes must not keep the program alive.
void SdlHost::endProgram(int status) {
    ended_ = true;
    audio_->closeBy(clockNanos() + SDL_HOST_END_SOUND_NANOS);
    throw ProgramEnd{status};
}

void SdlHost::handleEvent(const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT:
            // Ended at once, as the X library's handler ends a lost X
            // connection: SDL's teardown on a broken connection would free
            // only part of what it made.
            if (const std::string lost = waylandConnectionLoss(window_->handle()); !lost.empty()) {
                sayOnStderr("lost the connection to the display (" + lost + ")");
                std::exit(1);
            }
            endProgram(0);
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) endProgram(0);
            if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                event.window.event == SDL_WINDOWEVENT_RESTORED) {
                window_->surfaceLost();
            }
            if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) window_->fitWindowInLimit();
            break;
        case SDL_KEYDOWN:
            audio_->keyPressed(clockNanos());
            if (togglesFullscreen(event.key.keysym)) {
                if (event.key.repeat == 0) window_->toggleFullscreen();
            } else if (const KeyText key = keyTextFromKeysym(event.key.keysym); !key.empty() && keys_ != nullptr) {
                keys_->push(key);
            }
            break;
        case SDL_SYSWMEVENT:
            if (isX11Reconfiguration(*event.syswm.msg)) window_->surfaceLost();
            // SDL took the notice's size as the window's as it read it.
            if (isX11ForeignReconfiguration(*event.syswm.msg, window_->handle())) window_->keepServerSize();
            if (isX11WindowDestroyed(*event.syswm.msg, window_->handle())) {
                sayOnStderr("the window was destroyed by another client of the display");
                endProgram(1);
            }
            break;
        case SDL_TEXTINPUT:
            if (keys_ == nullptr) break;
            for (const char code : keysFromTextInput(event.text.text)) keys_->push(std::string_view(&code, 1));
            break;
        default: gamepad_->handleEvent(event, clockNanos(), keys_); break;
    }
}

void SdlHost::echoTextScreen(std::FILE* out) const {
    if (screen_ == nullptr || screen_->mode() != SCREEN_TEXT) return;
    std::vector<std::string> rows;
    for (int row = 1; row <= TEXT_MODE_ROWS; ++row) {
        std::string codes = screen_->textScreenRow(row);
        codes.erase(codes.find_last_not_of(' ') + 1);
        rows.push_back(std::move(codes));
    }
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    for (const std::string& codes : rows) std::fprintf(out, "%s\n", utf8FromCodePage437(codes).c_str());
    std::fflush(out);
}

}  // namespace keilo
