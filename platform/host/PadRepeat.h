// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>

#include "platform/host/PadMapping.h"

namespace keilo {

class KeyQueue;

// The game controller's buttons typed as keys: a button types its key as it
// goes down and, held, types it again as a held key repeats. As on the PC's
// keyboard only the button pressed last repeats, and its release ends the
// repeat even while another is still held. Repeats that fall due while the
// key buffer is full are dropped, not saved up.
//
//     PadRepeat pad;                         // the PC's rate until told
//     pad.press(PadButton::PAD_A, now, keys);   // types SPACE
//     pad.repeatDue(now + 600 * MS, keys);   // SPACE again, and so on
//     pad.release(PadButton::PAD_A);
class PadRepeat {
public:
    // The host's keyboard repeat: the delay before the first repeat and the
    // time between repeats.
    void setRate(std::int64_t delayNanos, std::int64_t intervalNanos);

    void press(PadButton button, std::int64_t nowNanos, KeyQueue& keys);
    void release(PadButton button);
    // Every button up, as when the pads are gone.
    void releaseAll();
    // Presses and releases what differs from `held`, the buttons down now.
    void setHeld(const std::bitset<PAD_BUTTON_COUNT>& held, std::int64_t nowNanos, KeyQueue& keys);
    [[nodiscard]] const std::bitset<PAD_BUTTON_COUNT>& held() const { return held_; }

    // Types the repeats that have fallen due by `nowNanos`.
    void repeatDue(std::int64_t nowNanos, KeyQueue& keys);
    // When the next repeat falls due; nothing while no button repeats.
    [[nodiscard]] std::optional<std::int64_t> nextRepeatNanos() const;

private:
    // The PC keyboard's usual typematic rate: 500 ms, then about 30 a second.
    std::int64_t delayNanos_ = 500'000'000;
    std::int64_t intervalNanos_ = 33'333'333;
    std::bitset<PAD_BUTTON_COUNT> held_;
    std::optional<PadButton> repeating_;
    std::int64_t nextRepeatNanos_ = 0;
};

}  // namespace keilo
