// SPDX-License-Identifier: GPL-2.0-or-later
// The desktop game played with a virtual game controller (SDL's virtual
// joystick, seen as a game controller) on a real window: the pad plugged in
// while the game runs, a held button repeating at the keyboard's rate and
// stopping when the pad is pulled out, a whole turn with a double-up, the
// menu and the exit. Run under an X server (desktop_pad_e2e.sh starts one).
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Game.h"
#include "menu/Menu.h"
#include "platform/Clock.h"
#include "platform/Keyboard.h"
#include "platform/host/sdl/SdlHost.h"
#include "platform/host/sdl/X11Display.h"
#include "tests/GameHarness.h"

namespace keilo::testing {
namespace {

constexpr std::int64_t MS = 1'000'000;
// The script looks at the game at least this often.
constexpr std::int64_t LOOK_NANOS = 5 * MS;
constexpr std::int64_t SCRIPT_LIMIT_NANOS = 60'000 * MS;

// A step of the script: called as the game waits until it answers true.
// `since` is the time the step began.
using Step = std::function<bool(std::int64_t now, std::int64_t since)>;

// The SDL host with a script run from its waits, on the game's own thread;
// its clock starts at a chosen time of day, which decides the dice.
class ScriptedHost final : public Host {
public:
    ScriptedHost(SdlHost& inner, std::int64_t timeOfDayNanos)
        : inner_(inner), offset_(timeOfDayNanos - inner.clockNanos()) {}

    void setScript(std::vector<Step> steps) { steps_ = std::move(steps); }
    [[nodiscard]] std::size_t stepsDone() const { return next_; }
    [[nodiscard]] std::size_t scriptSize() const { return steps_.size(); }

    void attach(KeyQueue& keys, const Screen& screen) override {
        keys_ = &keys;
        inner_.attach(keys, screen);
    }
    std::int64_t clockNanos() override { return inner_.clockNanos() + offset_; }
    void pumpEvents() override {
        inner_.pumpEvents();
        advance();
    }
    void sleepUntil(std::int64_t deadlineNanos) override { wait(deadlineNanos, false); }
    void waitForInput(std::int64_t deadlineNanos) override { wait(deadlineNanos, true); }
    // The notes stay unplayed: the timeline runs on this host's shifted
    // clock, which the inner host's sound output does not know, and would
    // put them hours away from its own (the output would wait for them at
    // its end).
    void attachTones(const ToneTimeline* /*tones*/) override {}

private:
    void wait(std::int64_t deadlineNanos, bool untilKey) {
        for (;;) {
            advance();
            const std::int64_t now = clockNanos();
            if (now >= deadlineNanos || (untilKey && !keys_->empty())) return;
            const std::int64_t slice = std::min(deadlineNanos, now + LOOK_NANOS) - offset_;
            if (untilKey) {
                inner_.waitForInput(slice);
            } else {
                inner_.sleepUntil(slice);
            }
        }
    }

    void advance() {
        const std::int64_t now = clockNanos();
        if (started_ == 0) started_ = now;
        if (now - started_ > SCRIPT_LIMIT_NANOS) {
            ADD_FAILURE() << "the script stopped at step " << next_ << " of " << steps_.size();
            throw ProgramEnd{99};
        }
        while (next_ < steps_.size() && steps_[next_](now, stepStart_)) {
            ++next_;
            stepStart_ = now;
        }
    }

    SdlHost& inner_;
    std::int64_t offset_;
    KeyQueue* keys_ = nullptr;
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    std::int64_t started_ = 0;
    std::int64_t stepStart_ = 0;
};

// A virtual game controller with every button of SDL's layout.
class VirtualPad {
public:
    explicit VirtualPad(const KeyQueue& keys) : keys_(keys) {}
    [[nodiscard]] const KeyQueue& keys() const { return keys_; }

    void plugIn() {
        index_ = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                           SDL_CONTROLLER_BUTTON_MAX, 0);
        ASSERT_GE(index_, 0) << SDL_GetError();
        joystick_ = SDL_JoystickOpen(index_);
        ASSERT_NE(joystick_, nullptr) << SDL_GetError();
        ASSERT_TRUE(SDL_IsGameController(index_)) << "the virtual pad is not seen as a game controller";
    }
    void pullOut() {
        SDL_JoystickClose(joystick_);
        joystick_ = nullptr;
        SDL_JoystickDetachVirtual(index_);
    }
    void set(SDL_GameControllerButton button, bool down) {
        ASSERT_EQ(SDL_JoystickSetVirtualButton(joystick_, button, down ? 1 : 0), 0) << SDL_GetError();
    }

private:
    const KeyQueue& keys_;
    int index_ = -1;
    SDL_Joystick* joystick_ = nullptr;
};

// Taps the button, one press and release at a time, until `done` holds; a
// tap comes only once the game has taken the key of the one before.
Step tapUntil(VirtualPad& pad, SDL_GameControllerButton button, std::function<bool()> done) {
    struct Tapping {
        int phase = 0;
        std::int64_t at = 0;
    };
    auto tapping = std::make_shared<Tapping>();
    return [&pad, button, done = std::move(done), tapping](std::int64_t now, std::int64_t) {
        switch (tapping->phase) {
            case 0:
                if (done()) return true;
                pad.set(button, true);
                *tapping = {1, now};
                return false;
            case 1:
                if (now - tapping->at < 40 * MS) return false;
                pad.set(button, false);
                *tapping = {2, now};
                return false;
            default:
                if (now - tapping->at >= 150 * MS && pad.keys().empty()) tapping->phase = 0;
                return false;
        }
    };
}

Step after(std::int64_t nanos) {
    return [nanos](std::int64_t now, std::int64_t since) { return now - since >= nanos; };
}

Step act(std::function<void(std::int64_t)> action) {
    return [action = std::move(action)](std::int64_t now, std::int64_t) {
        action(now);
        return true;
    };
}

// Dice that win at once, then a double-up whose sum is not 6; the time of
// day lies well inside its tick, so that the game seeds from that one.
struct Deal {
    std::int64_t timeOfDay;
    std::vector<int> dice;
};

Deal winningDealWithDoubleUp() {
    const std::int64_t at = findTimeOfDay(5, [](const std::vector<int>& d) {
        return judgeDice(d[0], d[1], d[2]).has_value() && d[3] + d[4] != 6;
    });
    return {at + 10 * MS, diceForTimeOfDay(at, 5)};
}

TEST(PadDriving, TurnMenuAndExitWithAVirtualController) {
    SdlHost sdl;
    int delayMs = 0;
    int intervalMs = 0;
    ASSERT_TRUE(x11KeyRepeat(SDL_GetWindowFromID(1), delayMs, intervalMs));
    const std::int64_t delay = delayMs * MS;
    const std::int64_t interval = intervalMs * MS;

    const Deal deal = winningDealWithDoubleUp();
    const int win = judgeDice(deal.dice[0], deal.dice[1], deal.dice[2])->multiplier;
    const auto guess = deal.dice[3] + deal.dice[4] > 6 ? SDL_CONTROLLER_BUTTON_RIGHTSHOULDER
                                                      : SDL_CONTROLLER_BUTTON_LEFTSHOULDER;
    ScriptedHost host(sdl, deal.timeOfDay);
    Platform platform(host);
    Game game(platform);
    const GameState& s = game.state();
    VirtualPad pad(platform.keyboard.queue());

    // The bet counts the PANOS keys, modulo 5.
    int raises = 0;
    float lastBet = 1;
    auto countRaises = [&] {
        raises += (static_cast<int>(s.bet - lastBet) + 5) % 5;
        lastBet = s.bet;
    };
    auto holdX = [&](std::int64_t) {
        lastBet = s.bet;
        raises = 0;
        pad.set(SDL_CONTROLLER_BUTTON_X, true);
    };
    std::int64_t heldFrom = 0;
    std::int64_t heldUntil = 0;

    host.setScript({
        // The pad comes while the game runs.
        [&](std::int64_t, std::int64_t) { return s.bet == 1 && s.money == 20; },
        after(300 * MS),
        act([&](std::int64_t) { pad.plugIn(); }),
        after(100 * MS),
        tapUntil(pad, SDL_CONTROLLER_BUTTON_X, [&] { return s.bet == 2; }),

        // Held, X raises the bet at once, not again before the keyboard's
        // delay, then once a repeat; nothing after the release.
        act([&](std::int64_t now) {
            holdX(now);
            heldFrom = now;
        }),
        [&](std::int64_t now, std::int64_t) {
            countRaises();
            if (now - heldFrom < delay - 60 * MS) return false;
            EXPECT_EQ(raises, 1) << "a held button repeated before the keyboard's delay of " << delayMs << " ms";
            return true;
        },
        [&](std::int64_t now, std::int64_t) {
            countRaises();
            if (now - heldFrom < delay + 3 * interval + interval / 2) return false;
            pad.set(SDL_CONTROLLER_BUTTON_X, false);
            heldUntil = now;
            return true;
        },
        [&](std::int64_t now, std::int64_t since) {
            countRaises();
            return now - since >= delay + 3 * interval;
        },
        act([&](std::int64_t) {
            // The press, and a repeat at the delay and after every interval.
            const int expected = 2 + static_cast<int>((heldUntil - heldFrom - delay) / interval);
            EXPECT_GE(raises, expected) << "held for " << (heldUntil - heldFrom) / MS << " ms";
            // The release reaches the game a poll after it was made.
            EXPECT_LE(raises, expected + 1) << "held for " << (heldUntil - heldFrom) / MS << " ms";
        }),

        // Pulled out with X held, the pad types no more.
        act(holdX),
        [&](std::int64_t, std::int64_t) {
            countRaises();
            return raises >= 3;
        },
        act([&](std::int64_t) { pad.pullOut(); }),
        // Keys it typed before may still wait in the buffer.
        [&](std::int64_t now, std::int64_t since) {
            countRaises();
            return now - since >= 100 * MS && pad.keys().empty();
        },
        act([&](std::int64_t) {
            countRaises();
            raises = 0;
        }),
        [&](std::int64_t now, std::int64_t since) {
            countRaises();
            return now - since >= delay + 5 * interval;
        },
        act([&](std::int64_t) { EXPECT_EQ(raises, 0) << "a pad pulled out with a button held kept typing"; }),

        // And plugged in again, it plays a whole turn at a bet of 1: the
        // deal, the double-up, the right guess and the collection.
        act([&](std::int64_t) { pad.plugIn(); }),
        after(100 * MS),
        tapUntil(pad, SDL_CONTROLLER_BUTTON_X, [&] { return s.bet == 1; }),
        tapUntil(pad, SDL_CONTROLLER_BUTTON_A, [&] { return s.money == 19; }),
        [&](std::int64_t, std::int64_t) { return s.currentWin == win; },
        after(2500 * MS),
        tapUntil(pad, SDL_CONTROLLER_BUTTON_Y, [&] { return s.doubleUpActive != 0; }),
        tapUntil(pad, guess, [&] { return s.currentWin == 2 * win; }),
        after(2500 * MS),
        tapUntil(pad, SDL_CONTROLLER_BUTTON_B, [&] { return s.winnings == 2 * win; }),
        act([&](std::int64_t) {
            EXPECT_EQ(s.money, 19);
            EXPECT_EQ(s.winnings, 2 * win);
        }),

        // The menu: Start opens it, the d-pad goes to its exit, Back chooses
        // it, and A ends the exit screen.
        tapUntil(pad, SDL_CONTROLLER_BUTTON_START, [&] { return s.menuSelection == 1; }),
        tapUntil(pad, SDL_CONTROLLER_BUTTON_DPAD_UP, [&] { return s.menuSelection == MENU_ITEM_EXIT; }),
        tapUntil(pad, SDL_CONTROLLER_BUTTON_BACK, [&] { return platform.screen.mode() == SCREEN_TEXT; }),
        tapUntil(pad, SDL_CONTROLLER_BUTTON_A, [] { return false; }),
    });
    const int status = game.run();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(host.stepsDone() + 1, host.scriptSize()) << "the game ended before the script";
    pad.pullOut();
}

}  // namespace
}  // namespace keilo::testing
