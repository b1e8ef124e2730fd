// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/host/Host.h"
#include "platform/Keyboard.h"
#include "platform/host/PadRepeat.h"
#include "platform/host/Presenter.h"
#include "platform/Screen.h"
#include "platform/host/ToneOutput.h"

namespace keilo {

// The browser host: the page's canvas, the page's keyboard, the browser's
// clocks and Web Audio. The page's side lives in platform/host/web/page.js.
//
//     WebHost host;                          // one per page
//     int status = 0;
//     {
//         Platform platform(host);
//         status = Game(platform).run();
//         host.presentNow();                 // the exit screen stays on the canvas
//     }
//     host.endProgram(status);               // the page says the program has ended
//
// The game's loops run as they are: every wait unwinds the program back to
// the browser (Asyncify) and resumes it at its deadline, or at once when a
// key arrives in waitForInput, so the page stays responsive while the game
// waits. pumpEvents takes the keys the page has buffered since.
//
// The picture is presented from the browser's animation frame after it has
// changed, only the rectangle that differs from what the canvas shows. The
// canvas is 640x480; the 640x400 text screen is drawn into it with every
// character row the same height, as on the desktop. The page scales the
// canvas crisply by whole numbers, and smoothly where even one picture pixel
// per CSS pixel does not fit.
//
// The time of day comes from the browser's local time when the host starts
// (or from the page's `timeOfDay` query parameter, milliseconds since
// midnight); the clock then runs on performance.now(), which never goes
// backwards.
//
// A game controller plays through the browser's Gamepad API: the page reads
// the pads on its animation frames while one is connected and hands over the
// buttons held; they type the keys of padBindings() into the page's key
// buffer, held ones repeating (PadRepeat at its own rate: browsers do not
// tell the keyboard's).
//
// What the screen says goes to the page in words: each line told into a
// live region for screen readers, and the state line as the canvas's label.
//
// Sound starts with the first key, as browsers allow it only after a user
// gesture; a ToneOutput fills Web Audio's buffers from the tone timeline, the
// same rendering as on the desktop. Once it is not needed (a second after the
// last note) the output pauses until notes are queued again.
class WebHost final : public Host {
public:
    WebHost();
    ~WebHost() override;
    WebHost(const WebHost&) = delete;
    WebHost& operator=(const WebHost&) = delete;

    void attach(KeyQueue& keys, const Screen& screen) override;
    std::int64_t clockNanos() override;
    void pumpEvents() override;
    void sleepUntil(std::int64_t deadlineNanos) override;
    void waitForInput(std::int64_t deadlineNanos) override;
    void attachTones(const ToneTimeline* tones) override;
    // The page has a live region for screen readers and labels its canvas.
    bool announces() override { return true; }
    void announce(std::string_view lines, std::string_view state) override;

    // Puts what changed on the canvas now, without waiting for a frame.
    void presentNow();
    // Tells the page that the program has ended with `status`: the canvas
    // keeps its last picture, the keys go back to the browser, the sound
    // stops once the last notes have been heard.
    void endProgram(int status);

    // Called by the page.
    void presentFrame();
    void startSound(int sampleRate, int bufferFrames);
    // Renders the next `count` samples, after startSound; returns where they
    // are, valid until the next call.
    const std::int16_t* renderSound(int count);
    // The buttons of the standard gamepad layout held now, bit i for button i.
    void padButtons(std::uint32_t standardMask);

private:
    void wait(std::int64_t deadlineNanos, bool untilKey);
    void deliverKeys();
    void requestFrameIfChanged();
    void pauseSoundUnlessNeeded(bool needed);

    KeyQueue* keys_ = nullptr;
    std::int64_t dayStartNanos_ = 0;
    std::int64_t lastClockNanos_ = 0;

    Presenter presenter_;
    bool frameRequested_ = false;
    // The canvas's pixels, RGBA bytes, which the page shows as they are.
    std::vector<std::uint32_t> rgba_;
    std::array<std::uint32_t, 16> colors_{};

    PadRepeat pad_;
    KeyQueue padKeys_;

    ToneOutput sound_;
    std::vector<std::int16_t> samples_;
    bool soundPaused_ = false;
};

}  // namespace keilo
