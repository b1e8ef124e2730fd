// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/host/sdl/AudioBackend.h"

#include <algorithm>

namespace keilo {

namespace {

// Works out where a PipeWire server's socket would lie and which audio back ends to try in what
// order. The functions take the environment's values as arguments and touch neither the
// environment nor the socket themselves. An empty variable counts as unset throughout.
bool isSet(const char* value) { return value != nullptr && *value != '\0'; }

}  // namespace

std::string pipewireSocketPath(const char* pipewireRemote, const char* pipewireRuntimeDir,
                               const char* xdgRuntimeDir) {
    std::string name = isSet(pipewireRemote) ? pipewireRemote : "pipewire-0";
    // An absolute path needs no directory; name is never empty here, so front() is valid.
    if (name.front() == '/') return name;
    const char* dir = isSet(pipewireRuntimeDir) ? pipewireRuntimeDir : xdgRuntimeDir;
    if (!isSet(dir)) return {};
    return std::string(dir) + "/" + name;
}

std::string preferredAudioBackend(const char* chosenDriver, bool pipewireServerRuns) {
    if (isSet(chosenDriver) || !pipewireServerRuns) return {};
    return AUDIO_BACKEND_PIPEWIRE;
}

std::vector<std::string> audioBackendOrder(const char* chosenDriver, bool pipewireServerRuns,
                                           const std::vector<std::string>& sdlOrder,
                                           const std::vector<std::string>& givenUp) {
    if (isSet(chosenDriver)) return {chosenDriver};
    std::vector<std::string> order;
    const auto add = [&](const std::string& name) {
        const auto has = [&name](const std::vector<std::string>& names) {
            return std::find(names.begin(), names.end(), name) != names.end();
        };
        // With a PipeWire server running and an SDL order of pulseaudio, pipewire, disk, the
        // result is pipewire, pulseaudio: the second pipewire is a duplicate.
        if (name != "dummy" && name != "disk" && !has(order) && !has(givenUp)) order.push_back(name);
    };
    if (const std::string preferred = preferredAudioBackend(chosenDriver, pipewireServerRuns); !preferred.empty()) {
        add(preferred);
    }
    for (const std::string& name : sdlOrder) add(name);
    return order;
}

}  // namespace keilo
