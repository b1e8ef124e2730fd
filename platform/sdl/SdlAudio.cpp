#include "platform/sdl/SdlAudio.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/Clock.h"

namespace keilo {

namespace {

// Beyond the time its notes need, how long closing waits for the audio
// thread to render them before it gives up.
constexpr std::int64_t SDL_AUDIO_DRAIN_GRACE_NANOS = 1'000'000'000;
constexpr Uint32 SDL_AUDIO_DRAIN_POLL_MILLIS = 2;
// After a device could not be opened again, how long before the next try.
constexpr std::int64_t SDL_AUDIO_REOPEN_PAUSE_NANOS = 1'000'000'000;

// Sends stderr to /dev/null while it lives. Audio back ends that find no
// device (ALSA above all) print several lines of their own on the way; the
// player is told once, in one line, by SdlAudio instead.
class QuietStderr {
public:
    QuietStderr() : saved_(dup(STDERR_FILENO)) {
        std::fflush(stderr);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
        if (null >= 0) close(null);
    }
    ~QuietStderr() {
        std::fflush(stderr);
        if (saved_ < 0) return;
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_;
};

}  // namespace

SdlAudio::SdlAudio(std::function<std::int64_t()> clockNanos) : clockNanos_(std::move(clockNanos)) {
    std::string failure;
    {
        const QuietStderr quiet;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            failure = SDL_GetError();
        } else {
            initialised_ = true;
            if (!open()) {
                failure = SDL_GetError();
                SDL_QuitSubSystem(SDL_INIT_AUDIO);
                initialised_ = false;
            }
        }
    }
    if (device_ == 0) {
        std::fprintf(stderr, "keilo: no sound device, playing silently (%s)\n", failure.c_str());
        return;
    }
    available_ = true;
    closer_ = std::thread([this] { closeDevices(); });
}

SdlAudio::~SdlAudio() {
    if (!available_) return;
    drain();
    if (device_ != 0) close();
    {
        const std::lock_guard lock(closingMutex_);
        closingDone_ = true;
    }
    closingWake_.notify_one();
    closer_.join();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// The device starts paused, so the renderer is set up before the audio
// thread first asks for samples.
bool SdlAudio::open() {
    SDL_AudioSpec wanted{};
    wanted.freq = SDL_AUDIO_SAMPLE_RATE;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = SDL_AUDIO_BUFFER_SAMPLES;
    wanted.callback = &SdlAudio::fill;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained,
                                  SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (device_ == 0) return false;
    output_.start(obtained.freq, obtained.samples, clockNanos_());
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

// Once paused, the device's thread no longer calls fill, and the output is
// this thread's alone until the next open.
void SdlAudio::close() {
    SDL_PauseAudioDevice(device_, 1);
    {
        const std::lock_guard lock(closingMutex_);
        closing_.push_back(device_);
    }
    closingWake_.notify_one();
    device_ = 0;
}

void SdlAudio::closeDevices() {
    std::unique_lock lock(closingMutex_);
    for (;;) {
        closingWake_.wait(lock, [this] { return closingDone_ || !closing_.empty(); });
        if (closing_.empty()) return;
        const std::uint32_t device = closing_.front();
        closing_.erase(closing_.begin());
        lock.unlock();
        SDL_CloseAudioDevice(device);
        lock.lock();
    }
}

void SdlAudio::attachTones(const ToneTimeline* tones) {
    if (!available_) return;
    if (device_ != 0) SDL_LockAudioDevice(device_);
    output_.attachTones(tones);
    if (device_ != 0) SDL_UnlockAudioDevice(device_);
}

void SdlAudio::tend(std::int64_t nowNanos) {
    if (!available_) return;
    if (device_ == 0) {
        if (!output_.needed(nowNanos) || nowNanos < nextOpenNanos_) return;
        const QuietStderr quiet;
        if (!open()) nextOpenNanos_ = nowNanos + SDL_AUDIO_REOPEN_PAUSE_NANOS;
        return;
    }
    SDL_LockAudioDevice(device_);
    const bool needed = output_.needed(nowNanos);
    SDL_UnlockAudioDevice(device_);
    if (!needed) close();
}

void SdlAudio::fill(void* self, std::uint8_t* stream, int length) {
    auto* audio = static_cast<SdlAudio*>(self);
    // SDL hands out buffers aligned for any sample format.
    audio->output_.render({reinterpret_cast<std::int16_t*>(stream), static_cast<std::size_t>(length) / sizeof(std::int16_t)},
                          audio->clockNanos_());
}

void SdlAudio::drain() {
    if (device_ != 0) SDL_LockAudioDevice(device_);
    output_.attachTones(nullptr);
    const std::int64_t end = output_.lastEndBy(closeDeadlineNanos_);
    // A closed device has played everything: it closes only in silence.
    const bool due = end != ToneOutput::TONE_OUTPUT_NONE && (device_ != 0 || !output_.renderedUpTo(end));
    if (device_ != 0) SDL_UnlockAudioDevice(device_);
    if (!due) return;
    if (device_ == 0 && !open()) return;

    const std::int64_t giveUp = std::max(clockNanos_(), toneStepStartNanos(end)) + SDL_AUDIO_DRAIN_GRACE_NANOS;
    for (;;) {
        SDL_LockAudioDevice(device_);
        const bool done = output_.renderedUpTo(end);
        SDL_UnlockAudioDevice(device_);
        if (done || clockNanos_() > giveUp) break;
        SDL_Delay(SDL_AUDIO_DRAIN_POLL_MILLIS);
    }
    // What was rendered last is still in the device's buffers.
    SDL_Delay(static_cast<Uint32>(2 * bufferMillis()) + SDL_AUDIO_DRAIN_POLL_MILLIS);
}

}  // namespace keilo
