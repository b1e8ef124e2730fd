#include "platform/sdl/SdlAudio.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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
// How soon to look again at notes whose linger has passed but which the
// audio thread has not rendered yet.
constexpr std::int64_t SDL_AUDIO_RENDER_RECHECK_NANOS = 100'000'000;
// SDL's PulseAudio back end asks the server to queue a single buffer, which
// runs dry whenever the audio thread is a little late; the client library
// takes the queue's length from this variable instead. It adds to what the
// server holds, not to how soon a note's samples are handed over.
constexpr const char* SDL_AUDIO_PULSE_QUEUE_MILLIS = "10";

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
    // A length the player has chosen stays.
    setenv("PULSE_LATENCY_MSEC", SDL_AUDIO_PULSE_QUEUE_MILLIS, 0);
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
    deviceThread_ = std::thread([this] { runDevice(); });
}

SdlAudio::~SdlAudio() {
    if (!available_) return;
    drain();
    {
        const std::lock_guard lock(deviceMutex_);
        wanted_ = false;
        quit_ = true;
    }
    deviceWake_.notify_one();
    deviceThread_.join();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

std::pair<int, int> SdlAudio::format() const {
    const std::lock_guard lock(outputMutex_);
    return {output_.sampleRate(), output_.bufferFrames()};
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
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained,
                                                         SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (device == 0) return false;
    {
        const std::lock_guard lock(outputMutex_);
        openedAtNanos_ = clockNanos_();
        output_.start(obtained.freq, obtained.samples, openedAtNanos_);
    }
    SDL_PauseAudioDevice(device, 0);
    const std::lock_guard lock(deviceMutex_);
    device_ = device;
    return true;
}

// Opens and closes the device as the game wants it, one call after the
// other: SDL's audio part takes them from one thread at a time.
void SdlAudio::runDevice() {
    std::unique_lock lock(deviceMutex_);
    for (;;) {
        deviceWake_.wait(lock, [this] { return quit_ || wanted_ != (device_ != 0); });
        if (wanted_ && device_ == 0) {
            lock.unlock();
            bool opened = false;
            {
                // The back end says again what it said at the first opening.
                const QuietStderr quiet;
                opened = open();
            }
            lock.lock();
            if (!opened) {
                wanted_ = false;
                retryAtNanos_ = clockNanos_() + SDL_AUDIO_REOPEN_PAUSE_NANOS;
            }
        } else if (!wanted_ && device_ != 0) {
            const std::uint32_t device = device_;
            lock.unlock();
            SDL_CloseAudioDevice(device);
            lock.lock();
            device_ = 0;
        } else if (quit_) {
            return;
        }
    }
}

void SdlAudio::want(bool open) {
    {
        const std::lock_guard lock(deviceMutex_);
        if (wanted_ == open) return;
        if (open && clockNanos_() < retryAtNanos_) return;
        wanted_ = open;
    }
    deviceWake_.notify_one();
}

void SdlAudio::attachTones(const ToneTimeline* tones) {
    if (!available_) return;
    const std::lock_guard lock(outputMutex_);
    output_.attachTones(tones);
}

void SdlAudio::tend(std::int64_t nowNanos) {
    if (!available_) return;
    bool needed = false;
    {
        const std::lock_guard lock(outputMutex_);
        needed = output_.needed(nowNanos);
    }
    want(needed);
}

// The output is needed until a linger after the later of the last note's end
// and the opening (see ToneOutput::needed); tend() is due as soon as what the
// output needs and what was asked of the device differ.
std::int64_t SdlAudio::nextTendNanos(std::int64_t nowNanos) {
    if (!available_) return SDL_AUDIO_NEVER;
    bool needed = false;
    std::int64_t quietEnd = SDL_AUDIO_NEVER;
    {
        const std::lock_guard lock(outputMutex_);
        needed = output_.needed(nowNanos);
        const std::int64_t lastEnd = output_.lastEndBy(SDL_AUDIO_NEVER);
        const std::int64_t quietSince =
            lastEnd == ToneOutput::TONE_OUTPUT_NONE ? openedAtNanos_
                                                    : std::max(openedAtNanos_, toneStepStartNanos(lastEnd));
        quietEnd = quietSince + TONE_OUTPUT_LINGER_NANOS;
    }
    const std::lock_guard lock(deviceMutex_);
    if (needed != wanted_) return needed ? std::max(nowNanos, retryAtNanos_) : nowNanos;
    if (!needed) return SDL_AUDIO_NEVER;
    return quietEnd > nowNanos ? quietEnd : nowNanos + SDL_AUDIO_RENDER_RECHECK_NANOS;
}

void SdlAudio::fill(void* self, std::uint8_t* stream, int length) {
    auto* audio = static_cast<SdlAudio*>(self);
    // SDL hands out buffers aligned for any sample format.
    const std::span<std::int16_t> samples{reinterpret_cast<std::int16_t*>(stream),
                                          static_cast<std::size_t>(length) / sizeof(std::int16_t)};
    const std::lock_guard lock(audio->outputMutex_);
    audio->output_.render(samples, audio->clockNanos_());
    if (audio->fillHook_) audio->fillHook_(samples, audio->clockNanos_());
}

// The notes that end by the deadline are played to their end: the device is
// opened for them if need be, and closed afterwards by the destructor.
void SdlAudio::drain() {
    std::int64_t end = ToneOutput::TONE_OUTPUT_NONE;
    bool rendered = false;
    {
        const std::lock_guard lock(outputMutex_);
        output_.attachTones(nullptr);
        end = output_.lastEndBy(closeDeadlineNanos_);
        rendered = end != ToneOutput::TONE_OUTPUT_NONE && output_.renderedUpTo(end);
    }
    bool open = false;
    {
        const std::lock_guard lock(deviceMutex_);
        open = device_ != 0;
    }
    // A closed device has played everything: it closes only in silence.
    if (end == ToneOutput::TONE_OUTPUT_NONE || (rendered && !open)) return;
    {
        const std::lock_guard lock(deviceMutex_);
        wanted_ = true;
    }
    deviceWake_.notify_one();

    const std::int64_t giveUp = std::max(clockNanos_(), toneStepStartNanos(end)) + SDL_AUDIO_DRAIN_GRACE_NANOS;
    for (;;) {
        {
            const std::lock_guard lock(outputMutex_);
            if (output_.renderedUpTo(end)) break;
        }
        if (clockNanos_() > giveUp) break;
        SDL_Delay(SDL_AUDIO_DRAIN_POLL_MILLIS);
    }
    // What was rendered last is still in the device's buffers.
    const auto [rate, samples] = format();
    SDL_Delay(static_cast<Uint32>(2 * 1000 * samples / std::max(rate, 1)) + SDL_AUDIO_DRAIN_POLL_MILLIS);
}

}  // namespace keilo
