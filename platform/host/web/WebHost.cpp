// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/host/web/WebHost.h"

#include <emscripten/em_js.h>
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "platform/Clock.h"
#include "platform/CodePage437.h"
#include "platform/Keyboard.h"
#include "platform/host/PadMapping.h"

// The page's side of the boundary; KeiloPage is defined in page.js.
EM_JS(double, keilo_page_start_clock, (), { return KeiloPage.startClock(); });
EM_JS(double, keilo_page_elapsed_ms, (), { return KeiloPage.elapsedMs(); });
EM_JS(int, keilo_page_take_key, (char* out, int capacity), { return KeiloPage.takeKey(out, capacity); });
EM_JS(void, keilo_page_request_frame, (), { KeiloPage.requestFrame(); });
EM_JS(void, keilo_page_present, (const void* rgba, int x, int y, int width, int height),
      { KeiloPage.present(rgba, x, y, width, height); });
EM_JS(void, keilo_page_end, (int status), { KeiloPage.end(status); });
EM_JS(void, keilo_page_pause_sound, (int paused), { KeiloPage.pauseSound(paused); });
EM_JS(void, keilo_page_announce, (const char* lines, int linesLength, const char* state, int stateLength),
      { KeiloPage.announce(lines, linesLength, state, stateLength); });
// A key typed by a pad's button; the page types it once the call that typed
// it has returned, as typing wakes a waiting program.
EM_JS(void, keilo_page_pad_key, (const char* codes, int length), {
    KeiloGamepad.typed(KeiloGamepad.bytesAt(codes, length));
});
// Tells the page which key a button of the standard gamepad layout types,
// and its label for the key pad.
EM_JS(void, keilo_page_bind_pad_button, (int standardIndex, const char* key, int keyLength, const char* label, int labelLength), {
    KeiloGamepad.bind(standardIndex, KeiloGamepad.bytesAt(key, keyLength), KeiloGamepad.bytesAt(label, labelLength));
});
// Unwinds to the browser until `ms` have passed (never when it is infinite),
// or until a key arrives when `wakeOnKey` is set; listed in ASYNCIFY_IMPORTS.
EM_JS(void, keilo_page_wait, (double ms, int wakeOnKey),
      { Asyncify.handleSleep(function(wakeUp) { KeiloPage.wait(ms, wakeOnKey, wakeUp); }); });

namespace keilo {

namespace {

constexpr std::int64_t NANOS_PER_MILLI = 1'000'000;
// The kinds of key the page hands over, in the top byte of its answer.
constexpr int PAGE_KEY_CODES = 1;  // PC key text, ready to queue
constexpr int PAGE_KEY_TEXT = 2;   // a typed character, UTF-8
constexpr int PAGE_KEY_CAPACITY = 16;

WebHost* pageHost = nullptr;

std::uint32_t rgbaOf(std::uint32_t rgb) {
    // Canvas pixels are R, G, B, A bytes; wasm memory is little-endian.
    return 0xFF000000U | ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

}  // namespace

WebHost::WebHost() : rgba_(static_cast<std::size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT, rgbaOf(PALETTE_RGB[COLOR_BLACK])) {
    for (std::size_t i = 0; i < colors_.size(); ++i) colors_[i] = rgbaOf(PALETTE_RGB[i]);
    // Starting the clock lets the page start the sound of a key typed while
    // the program was loading, which reaches this host.
    pageHost = this;
    dayStartNanos_ = std::llround(keilo_page_start_clock() * NANOS_PER_MILLI);
    lastClockNanos_ = dayStartNanos_;
    for (const PadBinding& binding : padBindings()) {
        keilo_page_bind_pad_button(binding.standardIndex, binding.key.data(), static_cast<int>(binding.key.size()),
                                   binding.label.data(), static_cast<int>(binding.label.size()));
    }
}

WebHost::~WebHost() { pageHost = nullptr; }

void WebHost::attach(KeyQueue& keys, const Screen& screen) {
    keys_ = &keys;
    presenter_.attach(screen);
}

std::int64_t WebHost::clockNanos() {
    const std::int64_t now = dayStartNanos_ + std::llround(keilo_page_elapsed_ms() * NANOS_PER_MILLI);
    lastClockNanos_ = std::max(lastClockNanos_, now);
    return lastClockNanos_;
}

void WebHost::pumpEvents() {
    deliverKeys();
    requestFrameIfChanged();
    if (sound_.started()) pauseSoundUnlessNeeded(sound_.needed(clockNanos()));
}

// A game waiting for a key costs the browser nothing for its sound.
void WebHost::pauseSoundUnlessNeeded(bool needed) {
    if (needed != soundPaused_) return;
    soundPaused_ = !needed;
    keilo_page_pause_sound(soundPaused_ ? 1 : 0);
}

void WebHost::sleepUntil(std::int64_t deadlineNanos) { wait(deadlineNanos, false); }

void WebHost::waitForInput(std::int64_t deadlineNanos) { wait(deadlineNanos, true); }

// A wait whose deadline has passed returns at once, so that a loop that has
// fallen behind its deadlines catches up without giving the browser a turn.
// One without a deadline sets no timer: only a key resumes it. The page's
// frames and sound run from the browser's own callbacks meanwhile, and the
// sound pauses itself once it is not needed.
void WebHost::wait(std::int64_t deadlineNanos, bool untilKey) {
    pumpEvents();
    for (;;) {
        if (untilKey && keys_ != nullptr && !keys_->empty()) return;
        const std::int64_t remaining = deadlineNanos - clockNanos();
        if (remaining <= 0) return;
        const double ms = deadlineNanos == HOST_NO_DEADLINE ? std::numeric_limits<double>::infinity()
                                                            : static_cast<double>(remaining) / NANOS_PER_MILLI;
        keilo_page_wait(ms, untilKey ? 1 : 0);
        pumpEvents();
    }
}

// Keys typed before the keyboard is attached stay with the page.
void WebHost::deliverKeys() {
    if (keys_ == nullptr) return;
    char buffer[PAGE_KEY_CAPACITY];
    for (;;) {
        const int answer = keilo_page_take_key(buffer, PAGE_KEY_CAPACITY);
        if (answer == 0) return;
        const int kind = answer >> 8;
        const std::string_view bytes(buffer, static_cast<std::size_t>(answer & 0xFF));
        if (kind == PAGE_KEY_CODES) {
            keys_->push(bytes);
        } else if (kind == PAGE_KEY_TEXT) {
            for (const char code : toCodePage437(bytes)) keys_->push(std::string_view(&code, 1));
        }
    }
}

// The keys go to the page's buffer, as the touch pad's do, and wake the
// program there if it waits for one.
void WebHost::padButtons(std::uint32_t standardMask) {
    std::bitset<PAD_BUTTON_COUNT> held;
    for (const PadBinding& binding : padBindings()) {
        if (((standardMask >> binding.standardIndex) & 1U) != 0) held[static_cast<std::size_t>(binding.button)] = true;
    }
    const std::int64_t now = clockNanos();
    pad_.setHeld(held, now, padKeys_);
    pad_.repeatDue(now, padKeys_);
    while (!padKeys_.empty()) {
        const KeyText key = padKeys_.pop();
        keilo_page_pad_key(key.data(), static_cast<int>(key.size()));
    }
}

void WebHost::requestFrameIfChanged() {
    if (frameRequested_ || !presenter_.pending()) return;
    frameRequested_ = true;
    keilo_page_request_frame();
}

void WebHost::presentFrame() {
    frameRequested_ = false;
    presentNow();
}

void WebHost::presentNow() {
    const OutputRect drawn = presenter_.present({reinterpret_cast<std::uint8_t*>(rgba_.data()), SCREEN_WIDTH * 4,
                                                 SCREEN_WIDTH, SCREEN_HEIGHT, 4, colors_});
    if (!drawn.empty()) keilo_page_present(rgba_.data(), drawn.x, drawn.y, drawn.width, drawn.height);
}

void WebHost::endProgram(int status) { keilo_page_end(status); }

void WebHost::announce(std::string_view lines, std::string_view state) {
    keilo_page_announce(lines.data(), static_cast<int>(lines.size()), state.data(), static_cast<int>(state.size()));
}

void WebHost::attachTones(const ToneTimeline* tones) { sound_.attachTones(tones); }

void WebHost::startSound(int sampleRate, int bufferFrames) {
    sound_.start(sampleRate, bufferFrames, clockNanos());
    samples_.assign(static_cast<std::size_t>(bufferFrames), 0);
}

const std::int16_t* WebHost::renderSound(int count) {
    samples_.resize(static_cast<std::size_t>(count));
    const std::int64_t now = clockNanos();
    sound_.render(samples_, now);
    pauseSoundUnlessNeeded(sound_.needed(now));
    return samples_.data();
}

}  // namespace keilo

// The page calls these from its animation frames and audio callbacks, while
// the program is unwound in a wait; a callback that comes after the host has
// gone does nothing.
extern "C" {

EMSCRIPTEN_KEEPALIVE void keilo_web_present_frame() {
    if (keilo::pageHost != nullptr) keilo::pageHost->presentFrame();
}

// The buttons of the standard layout held on all pads, one bit each; called
// on every animation frame while a pad is connected.
EMSCRIPTEN_KEEPALIVE void keilo_web_pad_buttons(std::uint32_t standardMask) {
    if (keilo::pageHost != nullptr) keilo::pageHost->padButtons(standardMask);
}

EMSCRIPTEN_KEEPALIVE void keilo_web_start_sound(int sampleRate, int bufferFrames) {
    if (keilo::pageHost != nullptr) keilo::pageHost->startSound(sampleRate, bufferFrames);
}

EMSCRIPTEN_KEEPALIVE const std::int16_t* keilo_web_render_sound(int count) {
    return keilo::pageHost != nullptr ? keilo::pageHost->renderSound(count) : nullptr;
}

}
