// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/host/sdl/AudioBackend.h"

namespace keilo {

namespace {

bool isSet(const char* value) { return value != nullptr && *value != '\0'; }

}  // namespace

std::string pipewireSocketPath(const char* pipewireRemote, const char* pipewireRuntimeDir,
                               const char* xdgRuntimeDir) {
    std::string name = isSet(pipewireRemote) ? pipewireRemote : "pipewire-0";
    if (name.front() == '/') return name;
    const char* dir = isSet(pipewireRuntimeDir) ? pipewireRuntimeDir : xdgRuntimeDir;
    if (!isSet(dir)) return {};
    return std::string(dir) + "/" + name;
}

std::string preferredAudioBackend(const char* chosenDriver, bool pipewireServerRuns) {
    if (isSet(chosenDriver) || !pipewireServerRuns) return {};
    return AUDIO_BACKEND_PIPEWIRE;
}

}  // namespace keilo
