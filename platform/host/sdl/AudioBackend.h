// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>
#include <vector>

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

// The back ends to try, one after the other, for an opening: the preferred
// one first, then SDL's own order (`sdlOrder`), each once, without those
// given up and without the ones SDL tries only when named (dummy, disk).
// A driver the player named is SDL's to follow: the list is then that
// variable alone, given up or not.
[[nodiscard]] std::vector<std::string> audioBackendOrder(const char* chosenDriver, bool pipewireServerRuns,
                                                         const std::vector<std::string>& sdlOrder,
                                                         const std::vector<std::string>& givenUp);

}  // namespace keilo
