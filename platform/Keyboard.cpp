#include "platform/Keyboard.h"

#include "platform/Host.h"

namespace keilo {

namespace {

// How long an empty poll may doze in the host before it returns the empty
// text. A key ends the doze at once, so the game never sees a delay; the doze
// only keeps the busy polling loops from burning a core.
constexpr std::int64_t IDLE_DOZE_NANOS = 200'000'000;

// Only a loop that keeps polling an empty buffer dozes. A deal polls once
// after each of its three dice (and a double-up three times) and must go on
// at once, so the doze starts with the fourth empty poll in a row.
constexpr int EMPTY_POLLS_BEFORE_DOZING = 4;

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

Keyboard::Keyboard(Host& host) : host_(host) {}

KeyText Keyboard::pollKey() {
    host_.pumpEvents();
    if (queue_.empty() && ++emptyPolls_ >= EMPTY_POLLS_BEFORE_DOZING) {
        host_.waitForInput(host_.clockNanos() + IDLE_DOZE_NANOS);
    }
    if (!queue_.empty()) emptyPolls_ = 0;
    return queue_.pop();
}

}  // namespace keilo
