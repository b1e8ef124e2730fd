// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/host/sdl/SdlAudio.h"

#include <SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "platform/Clock.h"
#include "platform/host/sdl/AbsenceWatch.h"
#include "platform/host/sdl/AudioBackend.h"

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

// Counted by the SIGCONT handler: each is a return from a stop.
std::atomic<std::uint32_t> continuesSeen{0};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
struct sigaction previousContinue {};

void noteContinue(int /*signalNumber*/) { continuesSeen.fetch_add(1, std::memory_order_relaxed); }

std::int64_t readClock(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<std::int64_t>(t.tv_sec) * NANOS_PER_SECOND + t.tv_nsec;
}

// Grows only while the machine sleeps.
std::int64_t bootMinusMonotonicNanos() { return readClock(CLOCK_BOOTTIME) - readClock(CLOCK_MONOTONIC); }

bool pipewireServerRuns() {
    const std::string path = pipewireSocketPath(std::getenv("PIPEWIRE_REMOTE"), std::getenv("PIPEWIRE_RUNTIME_DIR"),
                                                std::getenv("XDG_RUNTIME_DIR"));
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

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

struct SdlAudio::Device {
    explicit Device(std::function<std::int64_t()> clock)
        : clockNanos(std::move(clock)), absence(continuesSeen.load(), bootMinusMonotonicNanos()) {}

    static void fill(void* self, std::uint8_t* stream, int length);
    bool open();
    void run();

    std::function<std::int64_t()> clockNanos;

    // Shared by the game's thread, the device thread and SDL's audio thread.
    mutable std::mutex outputMutex;
    ToneOutput output;
    AbsenceWatch absence;
    std::function<void(std::span<const std::int16_t>, std::int64_t)> fillHook;
    // When the device last opened, from which the output lingers too.
    std::int64_t openedAtNanos = 0;
    std::string backend;
    // Set when the program ends without waiting for the device: the audio
    // thread then plays silence and no longer asks the host's clock.
    bool abandoned = false;

    // What the game wants of the device, and what the device thread did.
    std::mutex deviceMutex;
    std::condition_variable deviceWake;
    bool wanted = true;
    bool quit = false;
    bool done = false;
    std::uint32_t id = 0;
    std::int64_t retryAtNanos = 0;
};

SdlAudio::SdlAudio(std::function<std::int64_t()> clockNanos)
    : device_(std::make_shared<Device>(std::move(clockNanos))) {
    // A length the player has chosen stays.
    setenv("PULSE_LATENCY_MSEC", SDL_AUDIO_PULSE_QUEUE_MILLIS, 0);
    struct sigaction action {};
    action.sa_handler = noteContinue;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGCONT, &action, &previousContinue);

    // The name the sound server shows for the game's stream, unless the
    // player gave one.
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "keilo");
    std::string failure;
    {
        const QuietStderr quiet;
        // The preferred back end first; if it opens no device, SDL's own
        // order.
        const std::string preferred = preferredAudioBackend(std::getenv("SDL_AUDIODRIVER"), pipewireServerRuns());
        if (!preferred.empty()) {
            SDL_SetHint(SDL_HINT_AUDIODRIVER, preferred.c_str());
            if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
                available_ = device_->open();
                if (!available_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
            }
            SDL_ResetHint(SDL_HINT_AUDIODRIVER);
        }
        if (!available_) {
            if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
                failure = SDL_GetError();
            } else {
                available_ = device_->open();
                if (!available_) {
                    failure = SDL_GetError();
                    SDL_QuitSubSystem(SDL_INIT_AUDIO);
                }
            }
        }
    }
    if (!available_) {
        std::fprintf(stderr, "keilo: no sound device, playing silently (%s)\n", failure.c_str());
        return;
    }
    deviceThread_ = std::thread([device = device_] { device->run(); });
}

SdlAudio::~SdlAudio() {
    if (available_) {
        drain();
        if (closeDevice()) {
            deviceThread_.join();
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        } else {
            deviceThread_.detach();
        }
    }
    sigaction(SIGCONT, &previousContinue, nullptr);
}

// Asks the device thread to close the device and end. Whether it did: at
// an end from outside it is waited for only until the deadline's grace, as
// a PulseAudio stream that the server has not asked for samples yet (a null
// sink does not for up to 2 s after the stream starts) holds SDL's closing
// until it does. The device is then left to the process's end.
bool SdlAudio::closeDevice() {
    std::unique_lock lock(device_->deviceMutex);
    device_->wanted = false;
    device_->quit = true;
    device_->deviceWake.notify_all();
    const auto doneNow = [this] { return device_->done; };
    if (closeDeadlineNanos_ == SDL_AUDIO_NEVER) {
        device_->deviceWake.wait(lock, doneNow);
        return true;
    }
    const std::int64_t left = closeDeadlineNanos_ + SDL_AUDIO_END_GRACE_NANOS - device_->clockNanos();
    if (device_->deviceWake.wait_for(lock, std::chrono::nanoseconds(std::max<std::int64_t>(left, 0)), doneNow)) {
        return true;
    }
    lock.unlock();
    const std::lock_guard output(device_->outputMutex);
    device_->abandoned = true;
    return false;
}

void SdlAudio::setFillHook(std::function<void(std::span<const std::int16_t>, std::int64_t nowNanos)> hook) {
    const std::lock_guard lock(device_->outputMutex);
    device_->fillHook = std::move(hook);
}

std::pair<int, int> SdlAudio::format() const {
    const std::lock_guard lock(device_->outputMutex);
    return {device_->output.sampleRate(), device_->output.bufferFrames()};
}

std::string SdlAudio::backend() const {
    const std::lock_guard lock(device_->outputMutex);
    return device_->backend;
}

bool SdlAudio::deviceOpen() {
    const std::lock_guard lock(device_->deviceMutex);
    return device_->id != 0;
}

// The device starts paused, so the renderer is set up before the audio
// thread first asks for samples.
bool SdlAudio::Device::open() {
    SDL_AudioSpec wantedSpec{};
    wantedSpec.freq = SDL_AUDIO_SAMPLE_RATE;
    wantedSpec.format = AUDIO_S16SYS;
    wantedSpec.channels = 1;
    wantedSpec.samples = SDL_AUDIO_BUFFER_SAMPLES;
    wantedSpec.callback = &Device::fill;
    wantedSpec.userdata = this;
    SDL_AudioSpec obtained{};
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wantedSpec, &obtained,
                                                         SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (device == 0) return false;
    {
        const std::lock_guard lock(outputMutex);
        const char* driver = SDL_GetCurrentAudioDriver();
        backend = driver != nullptr ? driver : "";
        openedAtNanos = clockNanos();
        output.start(obtained.freq, obtained.samples, openedAtNanos);
    }
    SDL_PauseAudioDevice(device, 0);
    const std::lock_guard lock(deviceMutex);
    id = device;
    return true;
}

// Opens and closes the device as the game wants it, one call after the
// other: SDL's audio part takes them from one thread at a time.
void SdlAudio::Device::run() {
    std::unique_lock lock(deviceMutex);
    for (;;) {
        deviceWake.wait(lock, [this] { return quit || wanted != (id != 0); });
        if (wanted && id == 0) {
            lock.unlock();
            bool opened = false;
            {
                // The back end says again what it said at the first opening.
                const QuietStderr quiet;
                opened = open();
            }
            lock.lock();
            if (!opened) {
                wanted = false;
                retryAtNanos = clockNanos() + SDL_AUDIO_REOPEN_PAUSE_NANOS;
            }
        } else if (!wanted && id != 0) {
            const std::uint32_t device = id;
            lock.unlock();
            SDL_CloseAudioDevice(device);
            lock.lock();
            id = 0;
        } else if (quit) {
            done = true;
            deviceWake.notify_all();
            return;
        }
    }
}

void SdlAudio::want(bool open) {
    {
        const std::lock_guard lock(device_->deviceMutex);
        if (device_->wanted == open) return;
        if (open && device_->clockNanos() < device_->retryAtNanos) return;
        device_->wanted = open;
    }
    device_->deviceWake.notify_all();
}

void SdlAudio::attachTones(const ToneTimeline* tones) {
    if (!available_) return;
    const std::lock_guard lock(device_->outputMutex);
    device_->output.attachTones(tones);
}

bool SdlAudio::wantedAt(std::int64_t nowNanos) {
    if (nowNanos < lastKeyNanos_ + SDL_AUDIO_PLAYING_NANOS) return true;
    const std::lock_guard lock(device_->outputMutex);
    return device_->output.needed(nowNanos);
}

void SdlAudio::tend(std::int64_t nowNanos) {
    if (!available_) return;
    want(wantedAt(nowNanos));
}

void SdlAudio::keyPressed(std::int64_t nowNanos) {
    lastKeyNanos_ = nowNanos;
    tend(nowNanos);
}

// The device is wanted until the later of a time after the last key and a
// linger after the later of the last note's end and the opening (see
// ToneOutput::needed); tend() is due as soon as what is wanted and what was
// asked of the device differ.
std::int64_t SdlAudio::nextTendNanos(std::int64_t nowNanos) {
    if (!available_) return SDL_AUDIO_NEVER;
    const std::int64_t playingEnd = lastKeyNanos_ + SDL_AUDIO_PLAYING_NANOS;
    bool wanted = nowNanos < playingEnd;
    std::int64_t wantedUntil = std::max(playingEnd, nowNanos);
    {
        const std::lock_guard lock(device_->outputMutex);
        ToneOutput& output = device_->output;
        if (output.needed(nowNanos)) {
            wanted = true;
            const std::int64_t lastEnd = output.lastEndBy(SDL_AUDIO_NEVER);
            const std::int64_t quietSince = lastEnd == ToneOutput::TONE_OUTPUT_NONE
                                                ? device_->openedAtNanos
                                                : std::max(device_->openedAtNanos, toneStepStartNanos(lastEnd));
            const std::int64_t quietEnd = quietSince + TONE_OUTPUT_LINGER_NANOS;
            wantedUntil =
                std::max(wantedUntil, quietEnd > nowNanos ? quietEnd : nowNanos + SDL_AUDIO_RENDER_RECHECK_NANOS);
        }
    }
    const std::lock_guard lock(device_->deviceMutex);
    if (wanted != device_->wanted) return wanted ? std::max(nowNanos, device_->retryAtNanos) : nowNanos;
    return wanted ? wantedUntil : SDL_AUDIO_NEVER;
}

void SdlAudio::Device::fill(void* self, std::uint8_t* stream, int length) {
    auto* device = static_cast<Device*>(self);
    // SDL hands out buffers aligned for any sample format.
    const std::span<std::int16_t> samples{reinterpret_cast<std::int16_t*>(stream),
                                          static_cast<std::size_t>(length) / sizeof(std::int16_t)};
    const std::lock_guard lock(device->outputMutex);
    if (device->abandoned) {
        std::fill(samples.begin(), samples.end(), std::int16_t{0});
        return;
    }
    // Notes far behind are dropped only after the program was away, never
    // because the device or its server was slow to start.
    if (device->absence.awaySinceLastLook(continuesSeen.load(std::memory_order_relaxed), bootMinusMonotonicNanos())) {
        device->output.resumeAfterAbsence();
    }
    device->output.render(samples, device->clockNanos());
    if (device->fillHook) device->fillHook(samples, device->clockNanos());
}

// The notes that end by the deadline are played to their end: the device is
// opened for them if need be, and closed afterwards by the destructor.
void SdlAudio::drain() {
    Device& device = *device_;
    std::int64_t end = ToneOutput::TONE_OUTPUT_NONE;
    bool rendered = false;
    {
        const std::lock_guard lock(device.outputMutex);
        device.output.attachTones(nullptr);
        end = device.output.lastEndBy(closeDeadlineNanos_);
        rendered = end != ToneOutput::TONE_OUTPUT_NONE && device.output.renderedUpTo(end);
    }
    // A closed device has played everything: it closes only in silence.
    if (end == ToneOutput::TONE_OUTPUT_NONE || (rendered && !deviceOpen())) return;
    {
        const std::lock_guard lock(device.deviceMutex);
        device.wanted = true;
    }
    device.deviceWake.notify_all();

    // An end from outside waits for nothing beyond its deadline.
    const std::int64_t giveUp = closeDeadlineNanos_ != SDL_AUDIO_NEVER
                                    ? closeDeadlineNanos_ + SDL_AUDIO_END_GRACE_NANOS
                                    : std::max(device.clockNanos(), toneStepStartNanos(end)) + SDL_AUDIO_DRAIN_GRACE_NANOS;
    for (;;) {
        {
            const std::lock_guard lock(device.outputMutex);
            if (device.output.renderedUpTo(end)) break;
        }
        if (device.clockNanos() > giveUp) return;
        SDL_Delay(SDL_AUDIO_DRAIN_POLL_MILLIS);
    }
    // What was rendered last is still in the device's buffers.
    const auto [rate, samples] = format();
    SDL_Delay(static_cast<Uint32>(2 * 1000 * samples / std::max(rate, 1)) + SDL_AUDIO_DRAIN_POLL_MILLIS);
}

}  // namespace keilo
