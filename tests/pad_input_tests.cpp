// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <bitset>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/Keyboard.h"
#include "platform/host/PadMapping.h"
#include "platform/host/PadRepeat.h"

namespace keilo {
namespace {

using enum PadButton;

// Nanoseconds in a millisecond. The event tables hold milliseconds, while PadRepeat takes and
// returns nanoseconds, so times are multiplied by this before they are passed on or compared.
constexpr std::int64_t MS = 1'000'000;
// With this delay and interval a button pressed at 0 ms repeats at 500, 540, 580 and 620 ms.
constexpr std::int64_t DELAY = 500 * MS;
constexpr std::int64_t INTERVAL = 40 * MS;

// What happens to the pad at a time: a press, a release, or only time
// passing, and the keys typed by then since the event before.
struct PadEvent {
    enum Kind { PRESS, RELEASE, PASS } kind;
    // Not read for a PASS, where it only fills the place.
    PadButton button;
    // Counted from the start of the case, not from the event before, so the events of a case stand
    // in rising order.
    std::int64_t atMs;
    std::string typed;
};

// The name becomes part of the test's name, so it must be unique in the list and hold only
// letters, digits and underscores.
struct RepeatCase {
    const char* name;
    std::vector<PadEvent> events;
};

// The keys of the queue, each one character for the letters and SPACE.
std::string drain(KeyQueue& keys) {
    // Reading empties the queue, so a second call returns only what was typed after the first.
    std::string typed;
    while (!keys.empty()) typed += keys.pop();
    return typed;
}

class PadRepeatCases : public ::testing::TestWithParam<RepeatCase> {};

TEST_P(PadRepeatCases, TypesAsAHeldKeyRepeats) {
    PadRepeat pad;
    pad.setRate(DELAY, INTERVAL);
    KeyQueue keys;
    for (const PadEvent& event : GetParam().events) {
        const std::int64_t now = event.atMs * MS;
        // Repeats that fell due are typed before a release takes effect. A button pressed at 0 and
        // released at 560 ms still gives "PP", for 500 and 540 ms; with the release first, both
        // would be lost.
        if (event.kind != PadEvent::PRESS) pad.repeatDue(now, keys);
        if (event.kind == PadEvent::PRESS) pad.press(event.button, now, keys);
        if (event.kind == PadEvent::RELEASE) pad.release(event.button);
        EXPECT_EQ(drain(keys), event.typed) << "at " << event.atMs << " ms";
    }
}

constexpr auto PRESS = PadEvent::PRESS;
constexpr auto RELEASE = PadEvent::RELEASE;
constexpr auto PASS = PadEvent::PASS;

// In the first case the pass from 540 to 621 ms catches up on two repeats, 580 and 620 ms, hence
// "PP". Where Y goes down at 100 ms while X is held, Y takes over the repeat and counts its own
// delay: 600, then 640 ms. Letting go of X at 620 ms does not disturb it, but letting go of Y
// stops the repeat although X is still down.
INSTANTIATE_TEST_SUITE_P(
    Pad, PadRepeatCases,
    ::testing::Values(
        RepeatCase{"PressTypesAtOnceThenRepeatsAfterTheDelay",
                   {{PRESS, PAD_X, 0, "P"}, {PASS, PAD_X, 499, ""}, {PASS, PAD_X, 500, "P"}, {PASS, PAD_X, 539, ""},
                    {PASS, PAD_X, 540, "P"}, {PASS, PAD_X, 621, "PP"}}},
        RepeatCase{"ReleaseBeforeTheDelayTypesOnce", {{PRESS, PAD_A, 0, " "}, {RELEASE, PAD_A, 300, ""},
                                                      {PASS, PAD_A, 2000, ""}}},
        RepeatCase{"ReleaseEndsTheRepeat",
                   {{PRESS, PAD_X, 0, "P"}, {RELEASE, PAD_X, 560, "PP"}, {PASS, PAD_X, 2000, ""}}},
        RepeatCase{"OnlyTheLastPressedRepeats",
                   {{PRESS, PAD_X, 0, "P"}, {PRESS, PAD_Y, 100, "T"}, {PASS, PAD_X, 599, ""}, {PASS, PAD_X, 600, "T"},
                    {RELEASE, PAD_X, 620, ""}, {PASS, PAD_X, 640, "T"}}},
        RepeatCase{"ReleasingTheLastPressedStopsAllAsOnThePC",
                   {{PRESS, PAD_X, 0, "P"}, {PRESS, PAD_Y, 100, "T"}, {RELEASE, PAD_Y, 200, ""}, {PASS, PAD_X, 2000, ""}}},
        RepeatCase{"AButtonHeldOnTwoPadsTypesOnce", {{PRESS, PAD_B, 0, "V"}, {PRESS, PAD_B, 10, ""}}},
        RepeatCase{"TheDPadTypesCursorKeys",
                   {{PRESS, PAD_DPAD_UP, 0, std::string(KEY_UP)}, {RELEASE, PAD_DPAD_UP, 10, ""},
                    {PRESS, PAD_DPAD_RIGHT, 20, std::string(KEY_RIGHT)}, {PASS, PAD_DPAD_RIGHT, 520,
                                                                          std::string(KEY_RIGHT)}}}),
    [](const ::testing::TestParamInfo<RepeatCase>& info) { return std::string(info.param.name); });

TEST(PadRepeat, RepeatsIntoAFullBufferAreDroppedNotSavedUp) {
    PadRepeat pad;
    pad.setRate(DELAY, INTERVAL);
    KeyQueue keys;
    pad.press(PAD_X, 0, keys);
    // Repeats from 500 to 4500 ms are due at once, 101 of them, on top of the key of the press
    // itself.
    pad.repeatDue(DELAY + 100 * INTERVAL, keys);
    EXPECT_EQ(keys.size(), KeyQueue::CAPACITY);
    drain(keys);
    // The buffer is empty again: the next repeat comes an interval on, not a
    // burst of the ones that did not fit.
    pad.repeatDue(DELAY + 100 * INTERVAL + INTERVAL / 2, keys);
    EXPECT_EQ(keys.size(), 0U);
    // The rhythm is kept through the overflow: nothing is due at 4520 ms, and one key is at 4540
    // ms.
    pad.repeatDue(DELAY + 101 * INTERVAL, keys);
    EXPECT_EQ(drain(keys), "P");
}

TEST(PadRepeat, NoRepeatIsDueWhileNothingRepeats) {
    PadRepeat pad;
    pad.setRate(DELAY, INTERVAL);
    KeyQueue keys;
    EXPECT_FALSE(pad.nextRepeatNanos());
    // Pressed at 7 ms rather than 0, so that a time of day of 507 ms can be told from a bare delay
    // of 500 ms.
    pad.press(PAD_START, 7 * MS, keys);
    EXPECT_EQ(pad.nextRepeatNanos(), 7 * MS + DELAY);
    pad.releaseAll();
    EXPECT_FALSE(pad.nextRepeatNanos());
    EXPECT_TRUE(pad.held().none());
}

TEST(PadRepeat, HeldButtonsSetAsAWholePressAndReleaseWhatChanged) {
    PadRepeat pad;
    pad.setRate(DELAY, INTERVAL);
    KeyQueue keys;
    std::bitset<PAD_BUTTON_COUNT> held;
    // Both buttons go down in one call, so the expected " E" also fixes the order in which setHeld
    // types them.
    held.set(static_cast<std::size_t>(PAD_A)).set(static_cast<std::size_t>(PAD_LEFT_SHOULDER));
    pad.setHeld(held, 0, keys);
    EXPECT_EQ(drain(keys), " E");
    pad.setHeld(held, 10 * MS, keys);
    EXPECT_EQ(drain(keys), "") << "buttons still held typed again";
    held.reset(static_cast<std::size_t>(PAD_A));
    pad.setHeld(held, 20 * MS, keys);
    EXPECT_EQ(pad.held(), held);
    // An empty set releases whatever is still held, and the repeat ends with it.
    pad.setHeld({}, 30 * MS, keys);
    EXPECT_FALSE(pad.nextRepeatNanos());
}

// Every button once, each typing a key of its own, at a place of its own in
// the browser's standard layout; together they type every key the game acts
// on.
TEST(PadMapping, EveryButtonTypesAKeyOfItsOwn) {
    // Sets drop duplicates, so a size equal to PAD_BUTTON_COUNT proves that no button or place
    // occurs twice and none is missing.
    std::set<PadButton> buttons;
    std::set<std::string> keys;
    std::set<int> places;
    for (const PadBinding& binding : padBindings()) {
        buttons.insert(binding.button);
        keys.insert(std::string(binding.key));
        places.insert(binding.standardIndex);
        // Compares addresses: the lookup by button must return the table's own entry, not an equal
        // one elsewhere.
        EXPECT_EQ(&padBinding(binding.button), &binding);
        EXPECT_FALSE(binding.label.empty());
    }
    for (const PadHelp& help : padHelp()) {
        EXPECT_FALSE(help.name.empty());
        EXPECT_FALSE(help.action.empty());
    }
    EXPECT_EQ(buttons.size(), PAD_BUTTON_COUNT);
    EXPECT_EQ(places.size(), PAD_BUTTON_COUNT);
    const std::set<std::string> gameKeys{std::string(KEY_SPACE), std::string(KEY_ESC), std::string(KEY_ENTER), "P", "T",
                                         "V", "E", "S", std::string(KEY_UP), std::string(KEY_DOWN),
                                         std::string(KEY_LEFT), std::string(KEY_RIGHT)};
    // Comparing whole sets catches a key the game does not use as well as one that no button
    // types.
    EXPECT_EQ(keys, gameKeys);
}

}  // namespace
}  // namespace keilo
