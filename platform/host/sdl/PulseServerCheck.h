// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <string>

namespace keilo {

// SDL's name of its PulseAudio back end.
inline constexpr const char* AUDIO_BACKEND_PULSEAUDIO = "pulseaudio";

// How long the PulseAudio server is given to tell its default devices.
inline constexpr std::int64_t PULSE_SERVER_CHECK_TIMEOUT_NANOS = 1'000'000'000;

// Why SDL's audio back end `backend` must not be set up now, or nullptr.
// SDL 2.26's PulseAudio back end copies the names of the server's default
// sink and source as it starts, without looking whether there are any: on
// a server without a sink the copy of the missing name crashes the
// process. The server SDL would reach (PULSE_SERVER, client.conf, the
// runtime folder) is asked first, through the client library SDL uses,
// whether it names both. Nullptr for every other back end, and where the
// server or its answer within `timeoutNanos` is missing: SDL's own start
// then fails or waits as it does without the question.
[[nodiscard]] const char* audioBackendUnsafe(const std::string& backend,
                                             std::int64_t timeoutNanos = PULSE_SERVER_CHECK_TIMEOUT_NANOS);

}  // namespace keilo
