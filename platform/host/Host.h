// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace keilo {

class KeyQueue;
class Screen;
class ToneTimeline;

// The deadline of a wait that only a key ends.
inline constexpr std::int64_t HOST_NO_DEADLINE = std::numeric_limits<std::int64_t>::max();

// Everything outside the program: the clock and time of day, sleeping, input
// events and presenting the picture. The game and the platform services reach
// the outside world only through this boundary; each host (desktop, headless,
// browser) implements it in one place.
//
// Times are nanoseconds since local midnight of the day the run started. The
// host's clock never goes backwards within a run.
class Host {
public:
    virtual ~Host() = default;

    // Gives the host the keyboard queue it fills and the screen it presents.
    virtual void attach(KeyQueue& keys, const Screen& screen) = 0;

    virtual std::int64_t clockNanos() = 0;

    // Delivers pending input to the queue without waiting; presents the
    // screen when it has changed and a present is due.
    virtual void pumpEvents() = 0;

    // Sleeps until clockNanos() >= deadline, delivering input and presenting
    // changed frames meanwhile.
    virtual void sleepUntil(std::int64_t deadlineNanos) = 0;

    // Like sleepUntil, but returns as soon as a key has been queued. With
    // HOST_NO_DEADLINE the host wakes only for a key and for its own work
    // (window events, a signal, a due frame, the sound device), never on a
    // timer of its own.
    virtual void waitForInput(std::int64_t deadlineNanos) = 0;

    // Gives the host the tone generator's timeline to sound, or takes it
    // back (nullptr). A host with sound output renders it from its own
    // thread; the timeline alone decides when notes start and end.
    virtual void attachTones(const ToneTimeline* /*tones*/) {}

    // Whether the host passes on what the screen says in words (a screen
    // reader's live region, a speech server); asked once, as the game starts.
    // A host that does not costs the game nothing for them.
    [[nodiscard]] virtual bool announces() { return false; }

    // What changed on the screen, one short line each in reading order
    // (never empty lines), and all that the screen says now in one line.
    // Called only on a host that announces, and must not wait.
    virtual void announce(std::string_view /*lines*/, std::string_view /*state*/) {}
};

// Thrown by a host wait when the program must end at once (window closed,
// SIGINT, SIGTERM, end of a test script). Caught only by the program's driver.
struct ProgramEnd {
    int status = 0;
};

}  // namespace keilo
