// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/Keyboard.h"

#include "platform/Announcer.h"
#include "platform/host/Host.h"
#include "platform/Screen.h"

namespace keilo {

// Holds typed keys in a ring and lets a poll take the oldest, after pending announcements are told
// and the host has pumped its events.
KeyText functionKey(int number) { return KeyText{'\0', static_cast<char>(58 + number)}; }

bool KeyQueue::push(std::string_view key) {
    if (count_ == CAPACITY || key.empty()) return false;
    keys_[(head_ + count_) % CAPACITY] = KeyText(key);
    ++count_;
    return true;
}

KeyText KeyQueue::pop() {
    if (count_ == 0) return {};
    KeyText key = std::move(keys_[head_]);
    head_ = (head_ + 1) % CAPACITY;
    --count_;
    return key;
}

Keyboard::Keyboard(Host& host, const Screen& screen, Announcer* announcer)
    : host_(host), screen_(screen), announcer_(announcer) {}

KeyText Keyboard::pollKey() {
    if (announcer_ != nullptr) announcer_->deliver();
    host_.pumpEvents();
    const PollSight now{queue_.empty(), screen_.changeCount()};
    if (pollIsIdle(lastPoll_, now)) host_.waitForInput(HOST_NO_DEADLINE);
    // The queue is looked at again because the wait may have let a key in; this poll then counts
    // as not empty, so the next is not idle.
    lastPoll_ = {queue_.empty(), now.screenChanges};
    return queue_.pop();
}

}  // namespace keilo
