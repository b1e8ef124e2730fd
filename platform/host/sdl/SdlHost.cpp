// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/host/sdl/SdlHost.h"

#include <SDL.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/CodePage437.h"
#include "platform/Keyboard.h"
#include "platform/Screen.h"
#include "platform/host/sdl/KeyMapping.h"
#include "platform/host/sdl/SdlAudio.h"
#include "platform/host/sdl/SdlGamepad.h"
#include "platform/host/sdl/WaylandDisplay.h"
#include "platform/host/sdl/WindowScale.h"
#include "platform/host/sdl/X11Display.h"

namespace keilo {

namespace {

constexpr std::int64_t SDL_HOST_MILLI = 1'000'000;
// How often a wait looks for a signal when no signal wakes it.
constexpr std::int64_t SDL_HOST_SIGNAL_SLICE_NANOS = 40 * SDL_HOST_MILLI;
// A device that never needs tending leaves a wait for a key without a
// deadline.
static_assert(SDL_AUDIO_NEVER == HOST_NO_DEADLINE);
// Below this the event wait's whole milliseconds are too coarse: the rest is
// slept with the thread sleep, and its last stretch, where the sleep would
// overshoot, is spun.
constexpr std::int64_t SDL_HOST_FINE_WAIT_NANOS = 2 * SDL_HOST_MILLI;
constexpr std::int64_t SDL_HOST_SPIN_NANOS = 100'000;
constexpr int SDL_HOST_DEFAULT_REFRESH_HZ = 60;
// How long the sound may go on after the window is closed or a signal came:
// a 40 ms cue that was sounding, or about to, is heard whole rather than cut
// with a click, and the program still ends at once.
constexpr std::int64_t SDL_HOST_END_SOUND_NANOS = 80 * SDL_HOST_MILLI;
// The largest window side the host draws into. SDL's window framebuffer
// counts its bytes in an int, which a window of 32768x32768 overflows; this
// is more than an 8K display's width, and its framebuffer (256 MiB) is far
// inside that count.
constexpr int SDL_HOST_MAX_WINDOW_SIDE = 8192;

volatile std::sig_atomic_t receivedSignal = 0;
// The eventfd through which a signal wakes the event wait, or -1.
volatile std::sig_atomic_t signalWakeFd = -1;

// Adds one to an eventfd; safe in a signal handler. A non-blocking eventfd
// that is full has a wake on its way already.
void addOne(int fd) {
    const std::uint64_t one = 1;
    if (write(fd, &one, sizeof one) < 0) {
        // Nothing to do: see above.
    }
}

// Does only what is safe in a signal handler: notes the signal and wakes
// the thread that wakes the wait.
void noteSignal(int signalNumber) {
    const int savedErrno = errno;
    receivedSignal = signalNumber;
    const int fd = signalWakeFd;
    if (fd >= 0) addOne(fd);
    errno = savedErrno;
}

std::int64_t steadyNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::int64_t localTimeOfDayNanos() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const auto wholeSeconds = floor<seconds>(now);
    const std::time_t t = system_clock::to_time_t(wholeSeconds);
    std::tm local{};
    localtime_r(&t, &local);
    const std::int64_t secondsOfDay = local.tm_hour * 3600LL + local.tm_min * 60LL + local.tm_sec;
    return secondsOfDay * NANOS_PER_SECOND + duration_cast<nanoseconds>(now - wholeSeconds).count();
}

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// The drivers that open a real window, in SDL's order of preference. SDL
// would otherwise fall back to off-screen drivers and run without a window.
// Wayland is tried only in a Wayland session: outside one, its library
// complains on stderr.
std::string windowingDrivers() {
    std::string drivers;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const std::string_view name = SDL_GetVideoDriver(i);
        const bool windowing = name == "x11" || name == "windows" || name == "cocoa" ||
                               (name == "wayland" && (isSet("WAYLAND_DISPLAY") || isSet("WAYLAND_SOCKET")));
        if (!windowing) continue;
        if (!drivers.empty()) drivers += ',';
        drivers += name;
    }
    return drivers;
}

std::string noDisplayReason(const char* sdlError) {
    if (!isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY")) return "no display (DISPLAY is not set)";
    if (isSet("DISPLAY")) return std::string("cannot reach display ") + std::getenv("DISPLAY") + " (" + sdlError + ")";
    return sdlError;
}

std::vector<std::string> splitDrivers(std::string_view list) {
    std::vector<std::string> names;
    while (!list.empty()) {
        const std::size_t comma = std::min(list.find(','), list.size());
        if (comma > 0) names.emplace_back(list.substr(0, comma));
        list.remove_prefix(std::min(comma + 1, list.size()));
    }
    return names;
}

std::string joinDrivers(const std::vector<std::string>& names, std::string_view separator) {
    std::string joined;
    for (const std::string& name : names) {
        if (!joined.empty()) joined += separator;
        joined += name;
    }
    return joined;
}

// The drivers asked for by SDL_VIDEODRIVER, checked before SDL is: one that
// this SDL lacks would be told as an unreachable display, and Wayland's
// start-up must not meet what it cannot bear.
void checkAskedDrivers(std::string_view asked) {
    std::vector<std::string> known;
    known.reserve(static_cast<std::size_t>(std::max(0, SDL_GetNumVideoDrivers())));
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) known.emplace_back(SDL_GetVideoDriver(i));
    const std::vector<std::string> names = splitDrivers(asked);
    const auto isKnown = [&known](const std::string& name) {
        return std::any_of(known.begin(), known.end(),
                           [&name](const std::string& k) { return SDL_strcasecmp(k.c_str(), name.c_str()) == 0; });
    };
    if (std::none_of(names.begin(), names.end(), isKnown)) {
        throw std::runtime_error("the video driver '" + std::string(asked) +
                                 "' (SDL_VIDEODRIVER) is not available; this SDL has " + joinDrivers(known, ", "));
    }
    const bool onlyWayland = std::all_of(names.begin(), names.end(), [&](const std::string& name) {
        return !isKnown(name) || SDL_strcasecmp(name.c_str(), "wayland") == 0;
    });
    if (onlyWayland) {
        if (std::string reason = waylandUnusableReason(); !reason.empty()) throw std::runtime_error(reason);
    }
}

// The game's own choice of driver: Wayland is left out where the compositor
// could not bear it, and an X display is there to go to instead.
std::string chooseDrivers() {
    std::vector<std::string> drivers = splitDrivers(windowingDrivers());
    if (drivers.empty()) throw std::runtime_error("no display (this SDL has no windowing video driver)");
    const auto wayland = std::find(drivers.begin(), drivers.end(), "wayland");
    if (wayland != drivers.end()) {
        if (std::string reason = waylandUnusableReason(); !reason.empty()) {
            drivers.erase(wayland);
            if (drivers.empty() || !isSet("DISPLAY")) throw std::runtime_error(reason);
        }
    }
    return joinDrivers(drivers, ",");
}

// The last part of SDL to go also takes SDL's shared state with it.
void quitVideo() {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (SDL_WasInit(0) == 0) SDL_Quit();
}

}  // namespace

// SIGINT and SIGTERM end a wait at once. SDL's event wait sleeps on again
// after a signal, and SDL_PushEvent may not be called from a handler: the
// handler adds to an eventfd, and a thread of its own waits on it and pushes
// an SDL event, which wakes the wait; the wait then finds the signal noted.
// Without a descriptor to spare for it, waits look for a signal every
// SDL_HOST_SIGNAL_SLICE_NANOS instead.
class SdlHost::SignalWake {
public:
    SignalWake() : wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), wakeEvent_(wakeEventType()) {
        receivedSignal = 0;
        if (wakeFd_ >= 0) {
            signalWakeFd = wakeFd_;
            watcher_ = std::thread([this] { watch(); });
        }
        struct sigaction action {};
        action.sa_handler = noteSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &previousInterrupt_);
        sigaction(SIGTERM, &action, &previousTerminate_);
    }
    ~SignalWake() {
        sigaction(SIGINT, &previousInterrupt_, nullptr);
        sigaction(SIGTERM, &previousTerminate_, nullptr);
        signalWakeFd = -1;
        if (wakeFd_ < 0) return;
        stopping_ = true;
        addOne(wakeFd_);
        watcher_.join();
        close(wakeFd_);
    }
    SignalWake(const SignalWake&) = delete;
    SignalWake& operator=(const SignalWake&) = delete;

    // Whether a signal wakes the event wait.
    [[nodiscard]] bool wakesTheWait() const { return wakeFd_ >= 0; }

private:
    static Uint32 wakeEventType() {
        const Uint32 registered = SDL_RegisterEvents(1);
        return registered == static_cast<Uint32>(-1) ? static_cast<Uint32>(SDL_USEREVENT) : registered;
    }

    void watch() const {
        for (;;) {
            pollfd ready{wakeFd_, POLLIN, 0};
            if (poll(&ready, 1, -1) < 0 && errno != EINTR) return;
            std::uint64_t count = 0;
            if (read(wakeFd_, &count, sizeof count) != static_cast<ssize_t>(sizeof count)) continue;
            if (stopping_) return;
            SDL_Event event{};
            event.type = wakeEvent_;
            SDL_PushEvent(&event);
        }
    }

    int wakeFd_;
    Uint32 wakeEvent_;
    std::atomic<bool> stopping_{false};
    std::thread watcher_;
    struct sigaction previousInterrupt_ {};
    struct sigaction previousTerminate_ {};
};

SdlHost::SdlHost(const SdlHostOptions& options) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // Keeps a compositing desktop's tear-free presenting for the window.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    if (const char* asked = std::getenv("SDL_VIDEODRIVER"); asked != nullptr && *asked != '\0') {
        checkAskedDrivers(asked);
    } else {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, chooseDrivers().c_str());
    }
    installDisplayErrorHandlers();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        const std::string reason = noDisplayReason(SDL_GetError());
        quitVideo();
        throw std::runtime_error(reason);
    }
    // On X11 the window surface is shared memory that the X server copies:
    // no OpenGL stack to load, and with whole-number scaling the picture is
    // the same as through a GPU texture.
    const bool x11 = std::string_view(SDL_GetCurrentVideoDriver()) == "x11";
    if (x11) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");

    SDL_Rect usable{};
    const int fittingScale = SDL_GetDisplayUsableBounds(0, &usable) == 0 ? windowScaleToFit(usable.w, usable.h) : 1;
    int scale = options.scale == 0 ? fittingScale : options.scale;
    // A full screen that nobody grants leaves the window as it was made: it
    // must then fit the screen, or part of the picture is off it.
    if (options.fullscreen && x11 && !x11GrantsFullscreen()) scale = std::min(scale, fittingScale);
    const Uint32 fullscreen = options.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0;
    window_ = SDL_CreateWindow("Keilo", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, SCREEN_WIDTH * scale,
                               SCREEN_HEIGHT * scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | fullscreen);
    if (window_ == nullptr) {
        const std::string reason = SDL_GetError();
        quitVideo();
        throw std::runtime_error(reason);
    }
    SDL_SetWindowMinimumSize(window_, SCREEN_WIDTH / 4, SCREEN_HEIGHT / 4);
    SDL_SetWindowMaximumSize(window_, SDL_HOST_MAX_WINDOW_SIDE, SDL_HOST_MAX_WINDOW_SIDE);
    const SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr || (surface->format->BytesPerPixel != 4 && surface->format->BytesPerPixel != 2)) {
        const std::string reason = surface == nullptr ? SDL_GetError()
                                                      : std::string("unsupported window pixel format ") +
                                                            SDL_GetPixelFormatName(surface->format->format);
        SDL_DestroyWindow(window_);
        quitVideo();
        throw std::runtime_error(reason);
    }
    SDL_StartTextInput();
    // Tells the window's changes of size that SDL does not report.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);

    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(window_);
    const int refreshHz = display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0
                              ? mode.refresh_rate
                              : SDL_HOST_DEFAULT_REFRESH_HZ;
    presentIntervalNanos_ = NANOS_PER_SECOND / refreshHz;

    dayStartNanos_ = localTimeOfDayNanos();
    steadyStartNanos_ = steadyNanos();
    audio_ = std::make_unique<SdlAudio>([this] { return clockNanos(); });
    // After the sound, whose thread is started with the fewest descriptors
    // open. A held button repeats as a held key does.
    gamepad_ = std::make_unique<SdlGamepad>();
    int repeatDelayMs = 0;
    int repeatIntervalMs = 0;
    if (x11KeyRepeat(window_, repeatDelayMs, repeatIntervalMs)) {
        gamepad_->setRepeatRate(repeatDelayMs * SDL_HOST_MILLI, repeatIntervalMs * SDL_HOST_MILLI);
    }
    signalWake_ = std::make_unique<SignalWake>();
}

SdlHost::~SdlHost() {
    // The notes still queued play to their end first.
    audio_.reset();
    signalWake_.reset();
    gamepad_.reset();
    SDL_StopTextInput();
    SDL_DestroyWindow(window_);
    quitVideo();
}

void SdlHost::attach(KeyQueue& keys, const Screen& screen) {
    keys_ = &keys;
    screen_ = &screen;
    presenter_.attach(screen);
}

void SdlHost::attachTones(const ToneTimeline* tones) { audio_->attachTones(tones); }

std::int64_t SdlHost::clockNanos() { return dayStartNanos_ + (steadyNanos() - steadyStartNanos_); }

void SdlHost::pumpEvents() {
    if (ended_) return;
    SDL_Event event;
    gamepad_->poll(clockNanos());
    SDL_PumpEvents();
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) handleEvent(event);
    reportRefusedRequest();
    tend();
}

void SdlHost::tend() {
    checkSignal();
    gamepad_->tend(clockNanos(), keys_);
    audio_->tend(clockNanos());
    presentIfDue();
}

void SdlHost::sleepUntil(std::int64_t deadlineNanos) { wait(deadlineNanos, false); }

void SdlHost::waitForInput(std::int64_t deadlineNanos) { wait(deadlineNanos, true); }

// The wait wakes only for what is due: its deadline, a changed frame's
// present, the sound device's tending; everything else (keys, the window, a
// signal) comes as an event. Waiting for a key alone, with nothing due, it
// sleeps in SDL's event wait without a timeout.
void SdlHost::wait(std::int64_t deadlineNanos, bool untilKey) {
    pumpEvents();
    for (;;) {
        if (ended_ || (untilKey && keys_ != nullptr && !keys_->empty())) return;
        const std::int64_t now = clockNanos();
        if (now >= deadlineNanos) return;
        std::int64_t wake = std::min(deadlineNanos, audio_->nextTendNanos(now));
        if (!signalWake_->wakesTheWait()) wake = std::min(wake, now + SDL_HOST_SIGNAL_SLICE_NANOS);
        if (presenter_.pending()) wake = std::min(wake, lastPresentNanos_ + presentIntervalNanos_);
        if (const auto padWake = gamepad_->nextWakeNanos()) wake = std::min(wake, *padWake);
        const std::int64_t remaining = wake - now;
        // Events are fetched only when one has arrived: the fine and the
        // spinning stretches stay free of window-system calls.
        if (remaining >= SDL_HOST_FINE_WAIT_NANOS) {
            const int timeoutMillis =
                wake == HOST_NO_DEADLINE
                    ? -1
                    : static_cast<int>(std::min<std::int64_t>(remaining / SDL_HOST_MILLI - 1, INT_MAX));
            if (SDL_WaitEventTimeout(nullptr, timeoutMillis) == 1) {
                pumpEvents();
                continue;
            }
        } else if (remaining > 2 * SDL_HOST_SPIN_NANOS) {
            std::this_thread::sleep_for(std::chrono::nanoseconds(remaining - SDL_HOST_SPIN_NANOS));
        } else {
            std::this_thread::yield();
        }
        tend();
    }
}

// Told after the events that came before it, so that a window destroyed by
// another client is told as that alone.
void SdlHost::reportRefusedRequest() {
    const std::string refused = takeRefusedRequest();
    if (refused.empty() || refusedReported_) return;
    refusedReported_ = true;
    std::fprintf(stderr, "keilo: the display refused a request (%s); playing on\n", refused.c_str());
}

void SdlHost::checkSignal() {
    if (receivedSignal != 0) endProgram(128 + receivedSignal);
}

// A note that sounds as the program is ended is heard to its end, but a long
// queue of notes must not keep the program alive.
void SdlHost::endProgram(int status) {
    ended_ = true;
    audio_->closeBy(clockNanos() + SDL_HOST_END_SOUND_NANOS);
    throw ProgramEnd{status};
}

void SdlHost::handleEvent(const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT:
            // Ended at once, as the X library's handler ends a lost X
            // connection: SDL's teardown on a broken connection would free
            // only part of what it made.
            if (const std::string lost = waylandConnectionLoss(window_); !lost.empty()) {
                std::fprintf(stderr, "keilo: lost the connection to the display (%s)\n", lost.c_str());
                std::exit(1);
            }
            endProgram(0);
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) endProgram(0);
            if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                event.window.event == SDL_WINDOWEVENT_RESTORED) {
                surfaceLost();
            }
            if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) fitWindowInLimit();
            break;
        case SDL_KEYDOWN:
            audio_->keyPressed(clockNanos());
            if (togglesFullscreen(event.key.keysym)) {
                if (event.key.repeat == 0) toggleFullscreen();
            } else if (const KeyText key = keyTextFromKeysym(event.key.keysym); !key.empty() && keys_ != nullptr) {
                keys_->push(key);
            }
            break;
        case SDL_SYSWMEVENT:
            if (isX11Reconfiguration(*event.syswm.msg)) surfaceLost();
            if (isX11WindowDestroyed(*event.syswm.msg, window_)) {
                std::fputs("keilo: the window was destroyed by another client of the display\n", stderr);
                endProgram(1);
            }
            break;
        case SDL_TEXTINPUT:
            if (keys_ == nullptr) break;
            for (const char code : keysFromTextInput(event.text.text)) keys_->push(std::string_view(&code, 1));
            break;
        default: gamepad_->handleEvent(event, clockNanos(), keys_); break;
    }
}

void SdlHost::toggleFullscreen() {
    const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    surfaceLost();
}

// What the window showed is gone, and so may be what is known of its
// surface: the next present measures it again and draws it whole.
void SdlHost::surfaceLost() {
    surface_ = nullptr;
    presenter_.redrawAll();
}

void SdlHost::presentIfDue() {
    if (!presenter_.pending()) return;
    const std::int64_t now = clockNanos();
    if (now - lastPresentNanos_ < presentIntervalNanos_) return;
    // Pixels that changed and changed back cost no present and no wait.
    if (present()) lastPresentNanos_ = now;
}

// Without a window manager nothing holds the window to its maximum size:
// one made larger is asked back into it.
void SdlHost::fitWindowInLimit() {
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window_, &width, &height);
    if (width <= SDL_HOST_MAX_WINDOW_SIDE && height <= SDL_HOST_MAX_WINDOW_SIDE) return;
    SDL_SetWindowSize(window_, std::min(width, SDL_HOST_MAX_WINDOW_SIDE), std::min(height, SDL_HOST_MAX_WINDOW_SIDE));
}

bool SdlHost::present() {
    // SDL would make a framebuffer too large for its byte count: nothing is
    // drawn until the window is back in the limit.
    int pixelWidth = 0;
    int pixelHeight = 0;
    SDL_GetWindowSizeInPixels(window_, &pixelWidth, &pixelHeight);
    if (pixelWidth > SDL_HOST_MAX_WINDOW_SIDE || pixelHeight > SDL_HOST_MAX_WINDOW_SIDE) return true;
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr || surface->w > SDL_HOST_MAX_WINDOW_SIDE || surface->h > SDL_HOST_MAX_WINDOW_SIDE) {
        return true;
    }
    if (surface != surface_ || surface->w != surfaceWidth_ || surface->h != surfaceHeight_) {
        // A new surface may have another format, and the window may show only
        // part of it: after a full screen that no window manager granted,
        // SDL's surface has the screen's size, the window its old one.
        surface_ = surface;
        surfaceWidth_ = surface->w;
        surfaceHeight_ = surface->h;
        shownWidth_ = surface->w;
        shownHeight_ = surface->h;
        int windowWidth = 0;
        int windowHeight = 0;
        if (x11WindowSize(window_, windowWidth, windowHeight)) {
            shownWidth_ = std::min(windowWidth, surface->w);
            shownHeight_ = std::min(windowHeight, surface->h);
        }
        for (std::size_t i = 0; i < surfaceColors_.size(); ++i) {
            const std::uint32_t rgb = PALETTE_RGB[i];
            surfaceColors_[i] = SDL_MapRGB(surface->format, (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
        }
        presenter_.redrawAll();
    }
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) {
        presenter_.redrawAll();
        return true;
    }
    const OutputRect drawn = presenter_.present({static_cast<std::uint8_t*>(surface->pixels), surface->pitch, shownWidth_,
                                                 shownHeight_, surface->format->BytesPerPixel, surfaceColors_});
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (drawn.empty()) return false;
    const SDL_Rect rect{drawn.x, drawn.y, drawn.width, drawn.height};
    // A surface that SDL has invalidated meanwhile is drawn afresh next time.
    if (SDL_UpdateWindowSurfaceRects(window_, &rect, 1) != 0) presenter_.redrawAll();
    ++presents_;
    return true;
}

void SdlHost::echoTextScreen(std::FILE* out) const {
    if (screen_ == nullptr || screen_->mode() != SCREEN_TEXT) return;
    std::vector<std::string> rows;
    for (int row = 1; row <= TEXT_MODE_ROWS; ++row) {
        std::string codes = screen_->textScreenRow(row);
        codes.erase(codes.find_last_not_of(' ') + 1);
        rows.push_back(std::move(codes));
    }
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    for (const std::string& codes : rows) std::fprintf(out, "%s\n", utf8FromCodePage437(codes).c_str());
    std::fflush(out);
}

}  // namespace keilo
