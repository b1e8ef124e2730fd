// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/host/sdl/SdlAudio.h"

#include <SDL.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "platform/Clock.h"
#include "platform/host/sdl/AbsenceWatch.h"
#include "platform/host/sdl/AudioBackend.h"
#include "platform/host/sdl/AudioThreadPriority.h"
#include "platform/host/sdl/DeviceLifetime.h"
#include "platform/host/sdl/PulseServerCheck.h"
#include "platform/host/sdl/StderrGate.h"

namespace keilo {

namespace {

// Beyond the time its notes need, how long closing waits for the audio
// thread to render them before it gives up.
constexpr std::int64_t SDL_AUDIO_DRAIN_GRACE_NANOS = 1'000'000'000;
constexpr Uint32 SDL_AUDIO_DRAIN_POLL_MILLIS = 2;
// How soon to look again at notes whose linger has passed but which the
// audio thread has not rendered yet.
constexpr std::int64_t SDL_AUDIO_RENDER_RECHECK_NANOS = 100'000'000;
// At the end, how long the notes are waited for while the device does not
// ask for samples (it is not open, or its server stopped or died), and how
// long the device's threads are given to close it after an end from the
// game: an end takes at most about these two together, whatever the server.
constexpr std::int64_t SDL_AUDIO_SILENT_DEVICE_NANOS = 60'000'000;
constexpr std::int64_t SDL_AUDIO_CLOSE_WAIT_NANOS = 100'000'000;
// SDL's PulseAudio back end asks the server to queue a single buffer, which
// runs dry whenever the audio thread is a little late; the client library
// takes the queue's length from this variable instead. It adds to what the
// server holds, not to how soon a note's samples are handed over.
constexpr const char* SDL_AUDIO_PULSE_QUEUE_MILLIS = "10";
std::int64_t readClock(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<std::int64_t>(t.tv_sec) * NANOS_PER_SECOND + t.tv_nsec;
}

std::int64_t steadyNow() { return readClock(CLOCK_MONOTONIC); }

// Grows only while the machine sleeps.
std::int64_t bootMinusMonotonicNanos() { return readClock(CLOCK_BOOTTIME) - readClock(CLOCK_MONOTONIC); }

bool pipewireServerRuns() {
    const std::string path = pipewireSocketPath(std::getenv("PIPEWIRE_REMOTE"), std::getenv("PIPEWIRE_RUNTIME_DIR"),
                                                std::getenv("XDG_RUNTIME_DIR"));
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// The SDL device open, and whether SDL reported it removed, from whichever
// thread it reports on. SDL reports sound cards coming and going too, each
// by its index in the list of devices.
std::atomic<SDL_AudioDeviceID> watchedDevice{0};
std::atomic<bool> watchedDeviceRemoved{false};

int watchRemovals(void* /*userdata*/, SDL_Event* event) {
    if (event->type == SDL_AUDIODEVICEREMOVED && event->adevice.iscapture == 0 && event->adevice.which != 0 &&
        event->adevice.which == watchedDevice.load()) {
        watchedDeviceRemoved.store(true);
    }
    return 1;
}

// ALSA prints its errors on stderr unless given a handler of its own.
extern "C" void ignoreAlsaError(const char* /*file*/, int /*line*/, const char* /*function*/, int /*error*/,
                                const char* /*format*/, ...) {}

void silenceAlsa() {
    using ErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(ErrorHandler);
    if (void* set = dlsym(RTLD_DEFAULT, "snd_lib_error_set_handler")) {
        reinterpret_cast<SetHandler>(set)(&ignoreAlsaError);
    }
}

// The parts of the device's life that the threads hand each other.
enum class DeviceCall { NONE, OPEN, CLOSE, QUIT };
enum class CallResult { NONE, OPENED, FAILED, CLOSED };

const char* lossText(DeviceLifetime::Loss loss) {
    switch (loss) {
        case DeviceLifetime::Loss::REMOVED:
            return "the sound device went away";
        case DeviceLifetime::Loss::STOPPED_FEEDING:
            return "the sound device stopped playing";
        case DeviceLifetime::Loss::NEVER_FED:
            return "the sound device opened but never played";
        case DeviceLifetime::Loss::NONE:
            break;
    }
    return "";
}

}  // namespace

struct SdlAudio::Device {
    explicit Device(std::function<std::int64_t()> clock)
        : clockNanos(std::move(clock)), lifetime(steadyNow()), absence(bootMinusMonotonicNanos()) {}

    static void fill(void* self, std::uint8_t* stream, int length);
    void control();
    void calls();
    // On the call thread.
    std::string openFromBackendUp();
    bool openDevice();
    void raiseRefused();
    void leavePulseBackend();
    void say(const std::string& message) { sayOnStderr(message); }

    std::function<std::int64_t()> clockNanos;

    // Shared with SDL's audio thread.
    mutable std::mutex outputMutex;
    ToneOutput output;
    std::function<void(std::span<const std::int16_t>, std::int64_t)> fillHook;
    // When the device last opened, from which the output lingers too.
    std::int64_t openedAtNanos = 0;
    std::string backend;
    // Set when the program ends without waiting for the device: the audio
    // thread then plays silence, the call thread calls nothing more and
    // neither asks the host's clock.
    bool abandoned = false;
    // When the audio thread last asked for samples, on the monotonic clock.
    std::atomic<std::int64_t> lastFedNanos{std::numeric_limits<std::int64_t>::min()};
    // When the control thread's next look is due, on the monotonic clock,
    // and whether the audio thread found it overdue.
    std::atomic<std::int64_t> lookDueNanos{AbsenceWatch::ABSENCE_WATCH_UNSCHEDULED};
    std::atomic<bool> awayTold{false};
    // An audio thread that may not make itself real-time, for the call
    // thread to ask the system for, or 0.
    std::atomic<pid_t> unraisedThread{0};

    // Shared by the game's thread, the control thread and the call thread.
    std::mutex controlMutex;
    std::condition_variable controlWake;
    std::condition_variable callWake;
    std::condition_variable settled;
    bool wanted = true;
    bool started = false;
    bool quit = false;
    DeviceLifetime lifetime;
    DeviceCall call = DeviceCall::NONE;
    bool callFromBackendUp = false;
    bool callGivesUp = false;
    CallResult result = CallResult::NONE;
    std::string failure;
    // The back end the call under way is on, and the device open.
    std::string callBackend;
    SDL_AudioDeviceID id = 0;
    bool everOpened = false;
    bool firstOpeningDone = false;
    bool callsDone = false;

    // The control thread's alone.
    AbsenceWatch absence;
    bool failureSaid = false;

    // The call thread's alone.
    bool sdlAudioUp = false;
    std::vector<std::string> givenUp;
    // Sound threads that the process may not make real-time itself, for the
    // system's broker.
    std::vector<pid_t> toRaise;
};

SdlAudio::SdlAudio(std::function<std::int64_t()> clockNanos)
    : device_(std::make_shared<Device>(std::move(clockNanos))) {
    // A length the player has chosen stays.
    setenv("PULSE_LATENCY_MSEC", SDL_AUDIO_PULSE_QUEUE_MILLIS, 0);
    silenceAlsa();
    // The name the sound server shows for the game's stream, unless the
    // player gave one.
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "keilo");
    // Made here, so that the call thread changes only its value.
    SDL_SetHint(SDL_HINT_AUDIODRIVER, "");
    controlThread_ = std::thread([device = device_] { device->control(); });
    callThread_ = std::thread([device = device_] { device->calls(); });
}

SdlAudio::~SdlAudio() {
    drain();
    Device& device = *device_;
    const std::int64_t waitUntil = closeDeadlineNanos_ != SDL_AUDIO_NEVER
                                       ? closeDeadlineNanos_ + SDL_AUDIO_END_GRACE_NANOS
                                       : device.clockNanos() + SDL_AUDIO_CLOSE_WAIT_NANOS;
    bool done = false;
    {
        std::unique_lock lock(device.controlMutex);
        device.quit = true;
        device.started = true;
        device.controlWake.notify_all();
        const std::int64_t left = std::max<std::int64_t>(waitUntil - device.clockNanos(), 0);
        done = device.settled.wait_for(lock, std::chrono::nanoseconds(left), [&device] { return device.callsDone; });
    }
    if (done) {
        controlThread_.join();
        callThread_.join();
        return;
    }
    // A call into SDL that waits on a sound server cannot be cancelled, and
    // joining its thread would wait as long: the threads are left to the
    // process's end, which ends them, and touch nothing of the host's from
    // now on.
    {
        const std::lock_guard output(device.outputMutex);
        device.abandoned = true;
    }
    controlThread_.detach();
    callThread_.detach();
}

// Decides when to open and close the device, and watches the calls, the
// device and the program's own absences, looking on a schedule while the
// device is wanted or in use and sleeping otherwise.
void SdlAudio::Device::control() {
    std::unique_lock lock(controlMutex);
    controlWake.wait(lock, [this] { return started; });
    for (;;) {
        const std::int64_t now = steadyNow();
        // The audio thread may have found this look overdue first; under
        // its lock, so that it renders nothing between the look and the drop.
        bool awayUntold = false;
        {
            const std::lock_guard output(outputMutex);
            const std::int64_t due = lookDueNanos.exchange(AbsenceWatch::ABSENCE_WATCH_UNSCHEDULED);
            awayUntold = absence.awaySinceLastLook(now, due, bootMinusMonotonicNanos());
            if (awayUntold) this->output.resumeAfterAbsence();
        }
        if (awayUntold || awayTold.exchange(false)) lifetime.wasAway(now);
        if (const std::int64_t fed = lastFedNanos.load(); fed != std::numeric_limits<std::int64_t>::min()) {
            lifetime.fed(fed);
        }
        if (watchedDeviceRemoved.exchange(false)) lifetime.removed();
        if (unraisedThread.load() != 0) callWake.notify_all();
        switch (std::exchange(result, CallResult::NONE)) {
            case CallResult::OPENED:
                lifetime.opened(now, callBackend != AUDIO_BACKEND_PIPEWIRE);
                everOpened = true;
                firstOpeningDone = true;
                failureSaid = false;
                settled.notify_all();
                break;
            case CallResult::FAILED:
                lifetime.openFailed(now);
                firstOpeningDone = true;
                settled.notify_all();
                if (!failureSaid) say("no sound device, playing silently (" + failure + ")");
                failureSaid = true;
                break;
            case CallResult::CLOSED:
                lifetime.closed(now);
                break;
            case CallResult::NONE:
                break;
        }
        lifetime.want(wanted && !quit);
        if (quit && lifetime.phase() == DeviceLifetime::Phase::CLOSED) {
            call = DeviceCall::QUIT;
            callWake.notify_all();
            // What SDL keeps for a thread it did not start (its last error).
            SDL_TLSCleanup();
            return;
        }

        const DeviceLifetime::Step step = lifetime.step(now);
        if (step.callHangs) {
            stderrGate().open();
            say("the sound server has not answered for 2 s (" + callBackend + ", " +
                (lifetime.phase() == DeviceLifetime::Phase::OPENING ? "opening" : "closing") +
                " the device); playing silently until it does");
        }
        if (step.call != DeviceLifetime::Call::NONE) {
            if (step.loss != DeviceLifetime::Loss::NONE) {
                say(std::string(lossText(step.loss)) + " (" + callBackend + "); " +
                    (step.giveUpBackend ? "trying the next back end" : "opening it again"));
            }
            call = step.call == DeviceLifetime::Call::OPEN ? DeviceCall::OPEN : DeviceCall::CLOSE;
            callFromBackendUp = step.fromBackendUp;
            callGivesUp = step.giveUpBackend;
            callWake.notify_all();
        }

        if (step.nextStepNanos == DEVICE_LIFETIME_NEVER) {
            controlWake.wait(lock);
        } else {
            lookDueNanos.store(step.nextStepNanos);
            controlWake.wait_for(lock,
                                 std::chrono::nanoseconds(std::max<std::int64_t>(step.nextStepNanos - steadyNow(), 0)));
        }
    }
}

// Makes the calls into SDL's audio part that the control thread asks for,
// one after the other: SDL takes them from one thread at a time, and any of
// them may wait on a sound server.
void SdlAudio::Device::calls() {
    std::unique_lock lock(controlMutex);
    for (;;) {
        callWake.wait(lock, [this] {
            return (call != DeviceCall::NONE && result == CallResult::NONE) || unraisedThread.load() != 0 ||
                   !toRaise.empty();
        });
        if (const pid_t unraised = unraisedThread.exchange(0); unraised != 0) toRaise.push_back(unraised);
        if (!toRaise.empty()) {
            lock.unlock();
            raiseRefused();
            lock.lock();
            continue;
        }
        const DeviceCall what = call;
        const bool fromBackendUp = callFromBackendUp || !sdlAudioUp;
        const bool givesUp = callGivesUp;
        const SDL_AudioDeviceID device = id;
        lock.unlock();
        CallResult done = CallResult::NONE;
        std::string failed;
        bool gone = false;
        {
            const std::lock_guard output(outputMutex);
            gone = abandoned;
        }
        if (!gone) {
            switch (what) {
                case DeviceCall::OPEN:
                    if (fromBackendUp) {
                        failed = openFromBackendUp();
                    } else {
                        if (!stderrGate().shut()) {
                            failed = callBackend + ": no descriptors for it: " + std::strerror(errno);
                        } else if (!openDevice()) {
                            failed = callBackend + ": " + SDL_GetError();
                        }
                        stderrGate().open();
                    }
                    done = failed.empty() ? CallResult::OPENED : CallResult::FAILED;
                    break;
                case DeviceCall::CLOSE:
                    SDL_CloseAudioDevice(device);
                    leavePulseBackend();
                    if (givesUp) {
                        const std::lock_guard output(outputMutex);
                        givenUp.push_back(backend);
                    }
                    done = CallResult::CLOSED;
                    break;
                case DeviceCall::QUIT:
                    if (sdlAudioUp) SDL_QuitSubSystem(SDL_INIT_AUDIO);
                    sdlAudioUp = false;
                    break;
                case DeviceCall::NONE:
                    break;
            }
        }
        lock.lock();
        call = DeviceCall::NONE;
        if (what == DeviceCall::QUIT) {
            SDL_TLSCleanup();
            callsDone = true;
            settled.notify_all();
            return;
        }
        if (what == DeviceCall::CLOSE) id = 0;
        result = done;
        failure = failed;
        controlWake.notify_all();
    }
}

// Shuts SDL's audio part down and opens a device on the first back end that
// gives one. The reason of each that did not, or empty.
std::string SdlAudio::Device::openFromBackendUp() {
    if (!stderrGate().shut()) {
        return std::string("no descriptors for one, its back ends left untried: ") + std::strerror(errno);
    }
    if (sdlAudioUp) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    sdlAudioUp = false;
    const int drivers = SDL_GetNumAudioDrivers();
    std::vector<std::string> sdlOrder;
    sdlOrder.reserve(static_cast<std::size_t>(std::max(drivers, 0)));
    for (int i = 0; i < drivers; ++i) sdlOrder.emplace_back(SDL_GetAudioDriver(i));
    const char* chosen = std::getenv("SDL_AUDIODRIVER");
    const std::vector<std::string> order = audioBackendOrder(chosen, pipewireServerRuns(), sdlOrder, givenUp);
    std::string reasons;
    for (const std::string& name : order) {
        {
            const std::lock_guard lock(controlMutex);
            callBackend = name;
        }
        if (const char* unsafe = audioBackendUnsafe(name)) {
            reasons += (reasons.empty() ? "" : "; ") + name + ": " + unsafe;
            continue;
        }
        SDL_SetHint(SDL_HINT_AUDIODRIVER, name.c_str());
        const bool up = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        SDL_SetHint(SDL_HINT_AUDIODRIVER, "");
        if (up) {
            sdlAudioUp = true;
            // The watch goes with SDL's event part, which may have gone down
            // with the audio part.
            SDL_DelEventWatch(&watchRemovals, nullptr);
            SDL_AddEventWatch(&watchRemovals, nullptr);
            if (openDevice()) {
                stderrGate().open();
                return {};
            }
        }
        reasons += (reasons.empty() ? "" : "; ") + name + ": " + SDL_GetError();
        if (up) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        sdlAudioUp = false;
    }
    stderrGate().open();
    return reasons.empty() ? "every back end was given up" : reasons;
}

// SDL's PulseAudio back end watches the server's sinks and sources while it
// is up, and at each change asks for the names of the default devices,
// copying the sink's as it does when it starts: on a server whose last sink
// has gone while a source stays, the source's next change crashes the
// process. It stays up only while its device is open; the next opening
// sets the back ends up from the first, which takes a few milliseconds more.
void SdlAudio::Device::leavePulseBackend() {
    const char* driver = SDL_GetCurrentAudioDriver();
    if (!sdlAudioUp || driver == nullptr || std::strcmp(driver, AUDIO_BACKEND_PULSEAUDIO) != 0) return;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    sdlAudioUp = false;
}

// The device starts paused, so the renderer is set up before the audio
// thread first asks for samples.
bool SdlAudio::Device::openDevice() {
    SDL_AudioSpec wantedSpec{};
    wantedSpec.freq = SDL_AUDIO_SAMPLE_RATE;
    wantedSpec.format = AUDIO_S16SYS;
    wantedSpec.channels = 1;
    wantedSpec.samples = SDL_AUDIO_BUFFER_SAMPLES;
    wantedSpec.callback = &Device::fill;
    wantedSpec.userdata = this;
    SDL_AudioSpec obtained{};
    const std::vector<pid_t> before = processThreads();
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wantedSpec, &obtained,
                                                         SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (device == 0) return false;
    const char* driver = SDL_GetCurrentAudioDriver();
    {
        const std::lock_guard lock(outputMutex);
        // Opened only after the program gave up waiting: it is left alone.
        if (abandoned) return true;
        backend = driver != nullptr ? driver : "";
        openedAtNanos = clockNanos();
        output.start(obtained.freq, obtained.samples, openedAtNanos);
    }
    lastFedNanos.store(std::numeric_limits<std::int64_t>::min());
    watchedDevice.store(device);
    watchedDeviceRemoved.store(false);
    {
        const std::lock_guard lock(controlMutex);
        id = device;
        callBackend = driver != nullptr ? driver : "";
    }
    SDL_PauseAudioDevice(device, 0);
    // The back end's threads that carry the samples on their way to the
    // server are started with the device, not only the one that asks for
    // them (which raises itself): an ordinary one among them, left waiting
    // its turn on a busy core, cuts the notes as surely.
    // A process has a thread at least: none read is a list that could not
    // be read, and every thread would count as new.
    for (const pid_t tid : before.empty() ? before : processThreads()) {
        if (std::find(before.begin(), before.end(), tid) == before.end() &&
            raiseThread(tid) == AudioThreadRaise::REFUSED) {
            toRaise.push_back(tid);
        }
    }
    return true;
}

// Asks the system's broker for the sound threads the process may not make
// real-time itself, once the device's call is answered: the broker may be
// slow, and the control thread does not wait for it.
void SdlAudio::Device::raiseRefused() {
    for (const pid_t tid : std::exchange(toRaise, {})) {
        {
            const std::lock_guard output(outputMutex);
            if (abandoned) return;
        }
        // The audio thread may have asked already, or the thread ended.
        if (raiseThread(tid) == AudioThreadRaise::REFUSED) raiseThroughSystem(tid);
    }
}

void SdlAudio::tellWanted(bool wanted) {
    {
        const std::lock_guard lock(device_->controlMutex);
        device_->wanted = wanted;
        device_->started = true;
    }
    device_->controlWake.notify_all();
}

void SdlAudio::setFillHook(std::function<void(std::span<const std::int16_t>, std::int64_t nowNanos)> hook) {
    const std::lock_guard lock(device_->outputMutex);
    device_->fillHook = std::move(hook);
}

bool SdlAudio::awaitFirstOpening(std::int64_t timeoutNanos) {
    std::unique_lock lock(device_->controlMutex);
    device_->settled.wait_for(lock, std::chrono::nanoseconds(timeoutNanos),
                              [this] { return device_->firstOpeningDone; });
    return device_->everOpened;
}

std::pair<int, int> SdlAudio::format() const {
    const std::lock_guard lock(device_->outputMutex);
    return {device_->output.sampleRate(), device_->output.bufferFrames()};
}

std::string SdlAudio::backend() const {
    const std::lock_guard lock(device_->outputMutex);
    return device_->backend;
}

bool SdlAudio::hasDevice() {
    const std::lock_guard lock(device_->controlMutex);
    return device_->everOpened;
}

bool SdlAudio::deviceOpen() {
    const std::lock_guard lock(device_->controlMutex);
    return device_->id != 0;
}

void SdlAudio::attachTones(const ToneTimeline* tones) {
    const std::lock_guard lock(device_->outputMutex);
    device_->output.attachTones(tones);
}

bool SdlAudio::wantedAt(std::int64_t nowNanos) {
    if (nowNanos < lastKeyNanos_ + SDL_AUDIO_PLAYING_NANOS) return true;
    if (nowNanos < startNanos_ + TONE_OUTPUT_LINGER_NANOS) return true;
    const std::lock_guard lock(device_->outputMutex);
    return device_->output.needed(nowNanos);
}

// The first call lets the device's threads start on SDL: the host has set
// SDL's other parts up by then, which must not race with them. The device
// then opens, and runs for the linger after the start.
void SdlAudio::tend(std::int64_t nowNanos) {
    if (!started_) startNanos_ = nowNanos;
    const bool wanted = wantedAt(nowNanos);
    if (wanted == toldWanted_ && started_) return;
    started_ = true;
    toldWanted_ = wanted;
    tellWanted(wanted);
}

void SdlAudio::keyPressed(std::int64_t nowNanos) {
    lastKeyNanos_ = nowNanos;
    tend(nowNanos);
}

// The device is wanted until the later of a time after the last key and a
// linger after the later of the last note's end and the opening (see
// ToneOutput::needed); tend() is due as soon as what is wanted and what was
// told differ.
std::int64_t SdlAudio::nextTendNanos(std::int64_t nowNanos) {
    const std::int64_t playingEnd = std::max(lastKeyNanos_ + SDL_AUDIO_PLAYING_NANOS, startNanos_ + TONE_OUTPUT_LINGER_NANOS);
    bool wanted = nowNanos < playingEnd;
    // In play the notes are looked at only when that time ends: the lock
    // that the audio thread takes for every buffer stays off the game's
    // thread, which a busy core may hold up while it has it.
    if (wanted && toldWanted_ && started_) return playingEnd;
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
    if (wanted != toldWanted_ || !started_) return nowNanos;
    return wanted ? wantedUntil : SDL_AUDIO_NEVER;
}

void SdlAudio::Device::fill(void* self, std::uint8_t* stream, int length) {
    auto* device = static_cast<Device*>(self);
    // SDL hands out buffers aligned for any sample format.
    const std::span<std::int16_t> samples{reinterpret_cast<std::int16_t*>(stream),
                                          static_cast<std::size_t>(length) / sizeof(std::int16_t)};
    // Once on each audio thread: the back ends start one with each device.
    thread_local bool raiseAsked = false;
    if (!raiseAsked) {
        raiseAsked = true;
        if (raiseThread(0) == AudioThreadRaise::REFUSED) device->unraisedThread.store(gettid());
    }
    const std::lock_guard lock(device->outputMutex);
    if (device->abandoned) {
        std::fill(samples.begin(), samples.end(), std::int16_t{0});
        return;
    }
    const std::int64_t now = steadyNow();
    // The control thread's look overdue: the program was away, and the
    // audio thread, back first, must not play what it held up.
    if (std::int64_t due = device->lookDueNanos.load();
        due != AbsenceWatch::ABSENCE_WATCH_UNSCHEDULED && now - due > AbsenceWatch::ABSENCE_WATCH_LATE_NANOS &&
        device->lookDueNanos.compare_exchange_strong(due, AbsenceWatch::ABSENCE_WATCH_UNSCHEDULED)) {
        device->output.resumeAfterAbsence();
        device->awayTold.store(true);
    }
    device->lastFedNanos.store(now, std::memory_order_relaxed);
    device->output.render(samples, device->clockNanos());
    if (device->fillHook) device->fillHook(samples, device->clockNanos());
}

// The notes that end by the deadline are played to their end while the
// device plays: it is opened for them if need be, and closed afterwards by
// the destructor.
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
    toldWanted_ = true;
    started_ = true;
    tellWanted(true);

    // An end from outside waits for nothing beyond its deadline.
    const std::int64_t giveUp = closeDeadlineNanos_ != SDL_AUDIO_NEVER
                                    ? closeDeadlineNanos_ + SDL_AUDIO_END_GRACE_NANOS
                                    : std::max(device.clockNanos(), toneStepStartNanos(end)) + SDL_AUDIO_DRAIN_GRACE_NANOS;
    const std::int64_t drainStart = steadyNow();
    for (;;) {
        {
            const std::lock_guard lock(device.outputMutex);
            if (device.output.renderedUpTo(end)) break;
        }
        if (device.clockNanos() > giveUp) return;
        // A device that does not play is not waited for.
        if (steadyNow() - std::max(drainStart, device.lastFedNanos.load()) > SDL_AUDIO_SILENT_DEVICE_NANOS) return;
        SDL_Delay(SDL_AUDIO_DRAIN_POLL_MILLIS);
    }
    // What was rendered last is still in the device's buffers.
    const auto [rate, samples] = format();
    SDL_Delay(static_cast<Uint32>(2 * 1000 * samples / std::max(rate, 1)) + SDL_AUDIO_DRAIN_POLL_MILLIS);
}

}  // namespace keilo
