// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>

namespace keilo {

// SDL's name of its native PipeWire back end.
inline constexpr const char* AUDIO_BACKEND_PIPEWIRE = "pipewire";

// Where a PipeWire server listens, as its client library looks for it:
// PIPEWIRE_REMOTE names the socket (pipewire-0 when unset or empty), which
// lies in PIPEWIRE_RUNTIME_DIR or else XDG_RUNTIME_DIR unless the name is a
// path of its own. Empty when no directory is known. Each argument is the
// variable's value or nullptr when it is unset.
[[nodiscard]] std::string pipewireSocketPath(const char* pipewireRemote, const char* pipewireRuntimeDir,
                                             const char* xdgRuntimeDir);

// The SDL audio back end to try first, or empty for SDL's own order.
// `chosenDriver` is SDL_AUDIODRIVER (nullptr when unset): a driver the player
// named is SDL's to follow. Otherwise, where a PipeWire server runs, its
// native back end: SDL's own order puts PulseAudio first, which on PipeWire
// goes through the server's PulseAudio emulation, a longer way to the
// speaker.
[[nodiscard]] std::string preferredAudioBackend(const char* chosenDriver, bool pipewireServerRuns);

}  // namespace keilo
