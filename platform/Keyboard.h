// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/IdlePolling.h"

namespace keilo {

class Announcer;
class Host;
class Screen;

// What pollKey returns: empty (no key), one character, or a zero character
// followed by the scan code of a key that makes no character.
using KeyText = std::string;

inline constexpr std::string_view KEY_NONE{};
inline constexpr std::string_view KEY_BACKSPACE{"\x08", 1};
inline constexpr std::string_view KEY_TAB{"\x09", 1};
inline constexpr std::string_view KEY_ENTER{"\x0d", 1};
inline constexpr std::string_view KEY_ESC{"\x1b", 1};
inline constexpr std::string_view KEY_SPACE{" ", 1};
inline constexpr std::string_view KEY_UP{"\0H", 2};
inline constexpr std::string_view KEY_DOWN{"\0P", 2};
inline constexpr std::string_view KEY_LEFT{"\0K", 2};
inline constexpr std::string_view KEY_RIGHT{"\0M", 2};
inline constexpr std::string_view KEY_HOME{"\0G", 2};
inline constexpr std::string_view KEY_END{"\0O", 2};
inline constexpr std::string_view KEY_PAGE_UP{"\0I", 2};
inline constexpr std::string_view KEY_PAGE_DOWN{"\0Q", 2};
inline constexpr std::string_view KEY_INSERT{"\0R", 2};
inline constexpr std::string_view KEY_DELETE{"\0S", 2};

// The key text of function key F1..F10 (scan codes 59..68).
KeyText functionKey(int number);

// The keyboard buffer: keys in typing order, at most 15; a key typed into a
// full buffer is dropped, as the PC's BIOS did.
class KeyQueue {
public:
    static constexpr std::size_t CAPACITY = 15;

    // False when the key was dropped because the buffer is full.
    bool push(std::string_view key);
    // The oldest key, or the empty text.
    KeyText pop();
    [[nodiscard]] bool empty() const { return count_ == 0; }
    [[nodiscard]] std::size_t size() const { return count_; }

private:
    std::array<KeyText, CAPACITY> keys_{};
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

class Keyboard {
public:
    // `screen` tells a loop that draws between its polls from an idle one;
    // what it says is told to `announcer`, if given, at every poll, before
    // the host gets control.
    Keyboard(Host& host, const Screen& screen, Announcer* announcer = nullptr);

    // Never keeps a key waiting. A poll of an idle loop (see pollIsIdle)
    // dozes in the host until a key arrives, however long that takes, so
    // that a waiting game neither burns a core nor wakes the machine; a key
    // ends the doze at once. No loop of the game needs time to pass while it
    // only polls: what must happen in time (a die's fall, a pause, a cue)
    // waits on a deadline of its own and draws between its polls.
    KeyText pollKey();

    KeyQueue& queue() { return queue_; }

private:
    Host& host_;
    const Screen& screen_;
    Announcer* announcer_;
    KeyQueue queue_;
    PollSight lastPoll_;
};

}  // namespace keilo
