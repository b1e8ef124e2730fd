// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <string>

#include "platform/host/sdl/AudioBackend.h"

namespace keilo {
namespace {

struct BackendCase {
    const char* what;
    const char* chosenDriver;  // SDL_AUDIODRIVER, nullptr when unset
    bool pipewireServerRuns;
    const char* backend;  // empty: SDL's own order
};

class AudioBackendCases : public ::testing::TestWithParam<BackendCase> {};

TEST_P(AudioBackendCases, ThePlayersChoiceElsePipeWireWhereItRuns) {
    const BackendCase& c = GetParam();
    EXPECT_EQ(preferredAudioBackend(c.chosenDriver, c.pipewireServerRuns), c.backend);
}

INSTANTIATE_TEST_SUITE_P(
    Choices, AudioBackendCases,
    ::testing::Values(BackendCase{"PipeWireRuns", nullptr, true, "pipewire"},
                      BackendCase{"NoPipeWire", nullptr, false, ""},
                      BackendCase{"PlayerChosePulseAudioOnPipeWire", "pulseaudio", true, ""},
                      BackendCase{"PlayerChosePipeWire", "pipewire", false, ""},
                      BackendCase{"PlayerChoseDummy", "dummy", false, ""},
                      // An empty variable chooses nothing, as SDL reads it.
                      BackendCase{"EmptyChoiceOnPipeWire", "", true, "pipewire"},
                      BackendCase{"EmptyChoiceWithoutPipeWire", "", false, ""}),
    [](const ::testing::TestParamInfo<BackendCase>& info) { return std::string(info.param.what); });

struct SocketCase {
    const char* what;
    const char* remote;      // PIPEWIRE_REMOTE
    const char* runtimeDir;  // PIPEWIRE_RUNTIME_DIR
    const char* xdgRuntimeDir;
    const char* path;
};

class PipeWireSocketCases : public ::testing::TestWithParam<SocketCase> {};

TEST_P(PipeWireSocketCases, WhereTheClientLibraryLooks) {
    const SocketCase& c = GetParam();
    EXPECT_EQ(pipewireSocketPath(c.remote, c.runtimeDir, c.xdgRuntimeDir), c.path);
}

INSTANTIATE_TEST_SUITE_P(
    Environments, PipeWireSocketCases,
    ::testing::Values(SocketCase{"UserSession", nullptr, nullptr, "/run/user/1000", "/run/user/1000/pipewire-0"},
                      SocketCase{"OwnRuntimeDir", nullptr, "/tmp/pw", "/run/user/1000", "/tmp/pw/pipewire-0"},
                      SocketCase{"EmptyRuntimeDir", nullptr, "", "/run/user/1000", "/run/user/1000/pipewire-0"},
                      SocketCase{"NamedRemote", "pipewire-1", nullptr, "/run/user/1000", "/run/user/1000/pipewire-1"},
                      SocketCase{"EmptyRemote", "", nullptr, "/run/user/1000", "/run/user/1000/pipewire-0"},
                      SocketCase{"RemoteAsPath", "/srv/pw/socket", nullptr, nullptr, "/srv/pw/socket"},
                      SocketCase{"NoRuntimeDir", nullptr, nullptr, nullptr, ""},
                      SocketCase{"EmptyXdgRuntimeDir", nullptr, nullptr, "", ""}),
    [](const ::testing::TestParamInfo<SocketCase>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace keilo
