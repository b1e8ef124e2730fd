// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/host/PadRepeat.h"

#include <algorithm>

#include "platform/Keyboard.h"

namespace keilo {

namespace {

std::size_t indexOf(PadButton button) { return static_cast<std::size_t>(button); }

}  // namespace

void PadRepeat::setRate(std::int64_t delayNanos, std::int64_t intervalNanos) {
    // At least 1 ns, so that the loop in repeatDue moves forward on every pass.
    delayNanos_ = std::max<std::int64_t>(delayNanos, 1);
    intervalNanos_ = std::max<std::int64_t>(intervalNanos, 1);
}

void PadRepeat::press(PadButton button, std::int64_t nowNanos, KeyQueue& keys) {
    // A button already down types nothing and keeps its repeat schedule.
    if (held_[indexOf(button)]) return;
    held_[indexOf(button)] = true;
    keys.push(padBinding(button).key);
    // Takes the repeat over from any button held before, even if the queue refused the key.
    repeating_ = button;
    nextRepeatNanos_ = nowNanos + delayNanos_;
}

void PadRepeat::release(PadButton button) {
    held_[indexOf(button)] = false;
    if (repeating_ == button) repeating_.reset();
}

void PadRepeat::releaseAll() {
    held_.reset();
    repeating_.reset();
}

void PadRepeat::setHeld(const std::bitset<PAD_BUTTON_COUNT>& held, std::int64_t nowNanos, KeyQueue& keys) {
    // Goes in enum order, so of several buttons newly down in one call the last in that order is
    // left repeating.
    for (std::size_t i = 0; i < PAD_BUTTON_COUNT; ++i) {
        const auto button = static_cast<PadButton>(i);
        if (held[i] && !held_[i]) press(button, nowNanos, keys);
        if (!held[i] && held_[i]) release(button);
    }
}

void PadRepeat::repeatDue(std::int64_t nowNanos, KeyQueue& keys) {
    if (!repeating_) return;
    const std::string_view key = padBinding(*repeating_).key;
    // A late call catches up: at the default rate, a press at 0 and a call at 600 ms type four
    // repeats (500, 533.3, 566.7 and just under 600 ms).
    while (nextRepeatNanos_ <= nowNanos) {
        if (!keys.push(key)) {
            // Counting from now rather than from the missed instant discards the backlog.
            nextRepeatNanos_ = nowNanos + intervalNanos_;
            return;
        }
        nextRepeatNanos_ += intervalNanos_;
    }
}

std::optional<std::int64_t> PadRepeat::nextRepeatNanos() const {
    if (!repeating_) return std::nullopt;
    return nextRepeatNanos_;
}

}  // namespace keilo
