#include "platform/Keyboard.h"

#include "platform/Host.h"
#include "platform/Screen.h"

namespace keilo {

namespace {

// How long an idle poll may doze in the host before it returns the empty
// text. A key ends the doze at once, so the game never sees a delay; the doze
// only keeps the waiting loops from burning a core.
constexpr std::int64_t IDLE_DOZE_NANOS = 200'000'000;

}  // namespace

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

Keyboard::Keyboard(Host& host, const Screen& screen) : host_(host), screen_(screen) {}

KeyText Keyboard::pollKey() {
    host_.pumpEvents();
    const PollSight now{queue_.empty(), screen_.changeCount()};
    if (pollIsIdle(lastPoll_, now)) host_.waitForInput(host_.clockNanos() + IDLE_DOZE_NANOS);
    lastPoll_ = {queue_.empty(), now.screenChanges};
    return queue_.pop();
}

}  // namespace keilo
