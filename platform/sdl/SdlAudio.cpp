#include "platform/sdl/SdlAudio.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>

namespace keilo {

namespace {

constexpr std::int64_t SDL_AUDIO_NANOS_PER_SECOND = 1'000'000'000;
// Beyond the time its notes need, how long closing waits for the audio
// thread to render them before it gives up.
constexpr std::int64_t SDL_AUDIO_DRAIN_GRACE_NANOS = 1'000'000'000;
constexpr Uint32 SDL_AUDIO_DRAIN_POLL_MILLIS = 2;
// How long after the last note the device keeps running before it is paused.
constexpr std::int64_t SDL_AUDIO_IDLE_PAUSE_NANOS = 1'000'000'000;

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
    SDL_AudioSpec obtained{};
    {
        const QuietStderr quiet;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            failure = SDL_GetError();
        } else {
            initialised_ = true;
            SDL_AudioSpec wanted{};
            wanted.freq = SDL_AUDIO_SAMPLE_RATE;
            wanted.format = AUDIO_S16SYS;
            wanted.channels = 1;
            wanted.samples = SDL_AUDIO_BUFFER_SAMPLES;
            wanted.callback = &SdlAudio::fill;
            wanted.userdata = this;
            device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained,
                                          SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
            if (device_ == 0) {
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
    bufferSamples_ = obtained.samples;
    const std::int64_t bufferNanos = static_cast<std::int64_t>(obtained.samples) * SDL_AUDIO_NANOS_PER_SECOND / obtained.freq;
    // Entries start at least one step after they are queued; trailing the
    // clock by a buffer and the tolerance leaves that step to spare.
    renderer_ = std::make_unique<SquareWaveRenderer>(obtained.freq, bufferNanos + SQUARE_WAVE_TOLERANCE_NANOS,
                                                     SQUARE_WAVE_TOLERANCE_NANOS);
}

SdlAudio::~SdlAudio() {
    if (device_ != 0) {
        drain();
        SDL_CloseAudioDevice(device_);
    }
    if (initialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

int SdlAudio::sampleRate() const { return renderer_ ? renderer_->sampleRate() : 0; }

double SdlAudio::renderLatencyMillis() const {
    if (!renderer_) return 0;
    return bufferMillis() + static_cast<double>(SQUARE_WAVE_TOLERANCE_NANOS) / 1e6;
}

double SdlAudio::bufferMillis() const {
    if (!renderer_) return 0;
    return 1000.0 * bufferSamples_ / renderer_->sampleRate();
}

void SdlAudio::attachTones(const ToneTimeline* tones) {
    if (device_ == 0) return;
    SDL_LockAudioDevice(device_);
    if (tones_ != nullptr) copyWindowLocked();
    tones_ = tones;
    SDL_UnlockAudioDevice(device_);
}

// While the game is silent the device is paused, so that the audio thread
// does not wake hundreds of times a second to render zeros. Notes are queued
// at least a tone step ahead and the host tends the device while the game
// waits for them, so it runs again before they are due; the renderer
// re-anchors to the clock while it is silent.
void SdlAudio::tend(std::int64_t nowNanos) {
    if (device_ == 0 || tones_ == nullptr) return;
    const std::int64_t end = tones_->endStep();
    const bool wanted = end > 0 && nowNanos < toneStepStartNanos(end) + SDL_AUDIO_IDLE_PAUSE_NANOS;
    if (wanted == running_) return;
    SDL_PauseAudioDevice(device_, wanted ? 0 : 1);
    running_ = wanted;
}

void SdlAudio::fill(void* self, std::uint8_t* stream, int length) {
    auto* audio = static_cast<SdlAudio*>(self);
    // SDL hands out buffers aligned for any sample format.
    audio->fillLocked({reinterpret_cast<std::int16_t*>(stream), static_cast<std::size_t>(length) / sizeof(std::int16_t)});
}

void SdlAudio::fillLocked(std::span<std::int16_t> out) {
    if (tones_ != nullptr) copyWindowLocked();
    renderer_->render(out, clockNanos_(), {window_.data(), windowSize_});
}

void SdlAudio::copyWindowLocked() {
    windowSize_ = tones_->copyEntriesEndingAfter(renderer_->neededFromStep(), window_);
}

void SdlAudio::drain() {
    SDL_LockAudioDevice(device_);
    if (tones_ != nullptr) copyWindowLocked();
    tones_ = nullptr;
    constexpr std::int64_t NOTHING = std::numeric_limits<std::int64_t>::min();
    std::int64_t end = NOTHING;
    for (std::size_t i = 0; i < windowSize_; ++i) {
        const std::int64_t entryEnd = window_[i].endStep();
        if (toneStepStartNanos(entryEnd) <= closeDeadlineNanos_) end = std::max(end, entryEnd);
    }
    SDL_UnlockAudioDevice(device_);
    if (end == NOTHING) return;
    SDL_PauseAudioDevice(device_, 0);

    const std::int64_t giveUp = std::max(clockNanos_(), toneStepStartNanos(end)) + SDL_AUDIO_DRAIN_GRACE_NANOS;
    for (;;) {
        SDL_LockAudioDevice(device_);
        const bool done = renderer_->renderedUpTo(end);
        SDL_UnlockAudioDevice(device_);
        if (done || clockNanos_() > giveUp) break;
        SDL_Delay(SDL_AUDIO_DRAIN_POLL_MILLIS);
    }
    // What was rendered last is still in the device's buffers.
    SDL_Delay(static_cast<Uint32>(2 * bufferMillis()) + SDL_AUDIO_DRAIN_POLL_MILLIS);
}

}  // namespace keilo
