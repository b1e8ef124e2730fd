// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "platform/Screen.h"
#include "platform/host/Host.h"

union SDL_Event;

namespace keilo {

class SdlAudio;
class SdlGamepad;
class SdlWindow;
class SignalWake;
class SpeechOutput;

// How the window opens.
struct SdlHostOptions {
    bool fullscreen = false;
    // The windowed size in whole multiples of 640x480; 0 for the largest that
    // fits the desktop's usable area with room for the window's frame.
    int scale = 0;
    // Whether what the screen says is spoken through speech-dispatcher.
    bool speak = false;
};

// The desktop host: one resizable window titled "Keilo" showing the screen,
// the keyboard and the game controllers through SDL, the steady clock,
// SIGHUP, SIGINT and SIGTERM.
//
//     std::unique_ptr<SdlHost> host;
//     try {
//         host = std::make_unique<SdlHost>();
//     } catch (const std::runtime_error& error) {
//         sayOnStderr(std::string("cannot open a window: ") + error.what());
//         return 1;
//     }
//     Platform platform(*host);              // attaches the keys and the screen
//     const int status = Game(platform).run();  // ends on ProgramEnd too
//     host->echoTextScreen(stdout);          // writes nothing in graphics mode
//
// The picture is scaled by the largest whole number that fits the window and
// centred on black. The 640x400 text screen fills the same 4:3 box as the
// graphics screen, every character row stretched to the same whole number of
// pixel rows. Alt+Enter and F11 switch to the full screen and back; the
// picture follows the size the window really has, which stays as it was
// where no window manager grants the full screen. The window is held to
// 8192x8192 at most, the size SDL's window framebuffer can hold with room.
// A lost display connection, on X11 or Wayland, and the window destroyed by
// another client end the program with status 1 and one line on stderr (see
// installDisplayErrorHandlers). A request the display refused is told once,
// on stderr, and play goes on.
//
// A changed picture is presented during pumpEvents and the waits, at most
// once per display refresh and never by waiting for the display. A wait
// wakes for nothing that is not due: waiting for a key with nothing to
// present or play, it sleeps until an event, and a signal wakes it.
//
// The waits end the run by throwing ProgramEnd: {0} when the window is
// closed, {128 + signal number} after SIGHUP, SIGINT or SIGTERM, as a shell
// reports a program ended by that signal. They throw once; afterwards they return at
// once, so that cleanup code that still waits cannot throw again. The sound
// then plays on only what ends within 80 ms.
class SdlHost final : public Host {
public:
    // Opens the window; throws std::runtime_error, the reason in what(), when
    // there is no display to open it on.
    explicit SdlHost(const SdlHostOptions& options = {});
    ~SdlHost() override;
    SdlHost(const SdlHost&) = delete;
    SdlHost& operator=(const SdlHost&) = delete;

    void attach(KeyQueue& keys, const Screen& screen) override;
    std::int64_t clockNanos() override;
    void pumpEvents() override;
    void sleepUntil(std::int64_t deadlineNanos) override;
    void waitForInput(std::int64_t deadlineNanos) override;
    void attachTones(const ToneTimeline* tones) override;
    // With speech asked for and its library there: the lines are spoken,
    // from a thread of their own; the state line has no place on the desktop.
    bool announces() override;
    void announce(std::string_view lines, std::string_view state) override;

    // Writes the rows of the text screen down to its last non-blank row, as
    // UTF-8 lines without trailing blanks, so that the exit text stays in the
    // terminal. Writes nothing while the screen is in graphics mode.
    void echoTextScreen(std::FILE* out) const;

    // How many times a changed picture has been put on the window.
    [[nodiscard]] std::uint64_t presentCount() const;

private:
    void wait(std::int64_t deadlineNanos, bool untilKey);
    void handleEvent(const SDL_Event& event);
    // Notices a signal and presents a due frame, without fetching events.
    void tend();
    void checkSignal();
    void reportRefusedRequest();
    [[noreturn]] void endProgram(int status);

    std::unique_ptr<SdlWindow> window_;
    // Plays the tones from its own thread, which reads clockNanos().
    std::unique_ptr<SdlAudio> audio_;
    std::unique_ptr<SdlGamepad> gamepad_;
    std::unique_ptr<SignalWake> signalWake_;
    std::unique_ptr<SpeechOutput> speech_;
    KeyQueue* keys_ = nullptr;
    const Screen* screen_ = nullptr;
    std::int64_t dayStartNanos_ = 0;
    std::int64_t steadyStartNanos_ = 0;
    bool ended_ = false;
    bool refusedReported_ = false;
};

}  // namespace keilo
