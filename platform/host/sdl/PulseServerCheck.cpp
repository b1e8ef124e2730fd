// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/host/sdl/PulseServerCheck.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>

#include <algorithm>
#include <chrono>

namespace keilo {

namespace {

// Asks a PulseAudio server whether it has a default sink and source, and turns a missing one into
// a reason not to use that back end. The question runs on a private main loop driven by the
// calling thread, which therefore blocks until an answer, an error or the deadline. The callback
// fills this struct during dispatch, and its defaults stand for no answer.
struct ServerAnswer {
    bool answered = false;
    bool namesSink = false;
    bool namesSource = false;
};

void takeServerInfo(pa_context* /*context*/, const pa_server_info* info, void* userdata) {
    auto* answer = static_cast<ServerAnswer*>(userdata);
    // The library passes a null info when the query failed, which counts as no answer.
    answer->answered = info != nullptr;
    answer->namesSink = info != nullptr && info->default_sink_name != nullptr;
    answer->namesSource = info != nullptr && info->default_source_name != nullptr;
}

// What the server the client library reaches says of its default devices.
// A server that is not running is not started for the question: SDL's own
// connection may start one.
ServerAnswer askServer(std::int64_t timeoutNanos) {
    using Clock = std::chrono::steady_clock;
    // Fixed once, so that connecting and asking share one time limit however often the loop turns.
    const Clock::time_point deadline = Clock::now() + std::chrono::nanoseconds(timeoutNanos);
    ServerAnswer answer;
    pa_mainloop* loop = pa_mainloop_new();
    if (loop == nullptr) return answer;
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "keilo");
    pa_operation* question = nullptr;
    if (context != nullptr && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(context);
            // Ends the wait when the connection failed or was terminated.
            if (!PA_CONTEXT_IS_GOOD(state)) break;
            // The server can be asked only once the context is ready; the null test keeps later
            // turns from asking again.
            if (state == PA_CONTEXT_READY && question == nullptr) {
                question = pa_context_get_server_info(context, &takeServerInfo, &answer);
                if (question == nullptr) break;
            }
            if (question != nullptr && pa_operation_get_state(question) != PA_OPERATION_RUNNING) break;
            // In microseconds, as pa_mainloop_prepare takes them. The cap of one second keeps the
            // value within an int: with 2.5 s left it waits up to 1 s, then comes round again.
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
            if (left <= 0) break;
            // One wait at most until the deadline, then what it brought.
            if (pa_mainloop_prepare(loop, static_cast<int>(std::min<std::int64_t>(left, 1'000'000))) < 0 ||
                pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0) {
                break;
            }
        }
    }
    if (question != nullptr) {
        // After a timeout the callback must not run any more, as it would write to the local
        // answer.
        if (pa_operation_get_state(question) == PA_OPERATION_RUNNING) pa_operation_cancel(question);
        pa_operation_unref(question);
    }
    if (context != nullptr) {
        // The context uses the loop's API, so it is let go before the loop is freed.
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    pa_mainloop_free(loop);
    return answer;
}

}  // namespace

const char* audioBackendUnsafe(const std::string& backend, std::int64_t timeoutNanos) {
    if (backend != AUDIO_BACKEND_PULSEAUDIO) return nullptr;
    const ServerAnswer answer = askServer(timeoutNanos);
    // No answer gives no reason against the back end: the caller gets the same nullptr as when
    // both devices are named.
    if (!answer.answered) return nullptr;
    // The sink is tested first, so a server lacking both is reported as having no sink.
    if (!answer.namesSink) return "the sound server has no sink";
    if (!answer.namesSource) return "the sound server has no source";
    return nullptr;
}

}  // namespace keilo
