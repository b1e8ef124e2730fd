// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/sdl/AudioBackend.h"

namespace keilo {
namespace {

// Tables of cases pin down three decisions: which audio back end is preferred, where PipeWire's
// socket lies, and in what order back ends are tried. Each table has a struct with the inputs and
// the expected result, a fixture parameterised on it, one test body that makes a single call, and
// an instantiation that lists the cases. The environment values and the server's state are passed
// in as plain arguments, so the tests set no variables and the cases share no state.
struct BackendCase {
    // Becomes the end of the test's name, so it must be unique within its suite and hold only
    // letters, digits and underscores.
    const char* what;
    const char* chosenDriver;  // SDL_AUDIODRIVER, nullptr when unset
    bool pipewireServerRuns;
    // Also empty when the player named a driver, even "pipewire" itself.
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
    // A bare name is joined to the runtime directory, an absolute path is taken as it is and needs
    // no directory, and null or empty means "pipewire-0".
    const char* remote;      // PIPEWIRE_REMOTE
    // Goes before xdgRuntimeDir unless null or empty: "/tmp/pw" beats "/run/user/1000" and gives
    // "/tmp/pw/pipewire-0".
    const char* runtimeDir;  // PIPEWIRE_RUNTIME_DIR
    const char* xdgRuntimeDir;
    // Empty when neither directory is given and the remote is no path.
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


struct OrderCase {
    const char* what;
    // When not empty it is the whole result, as one entry: "pulseaudio,alsa" is not split at the
    // comma.
    const char* chosenDriver;
    bool pipewireServerRuns;
    std::vector<std::string> givenUp;
    std::vector<std::string> order;
};

class AudioBackendOrders : public ::testing::TestWithParam<OrderCase> {};

TEST_P(AudioBackendOrders, PreferredFirstThenSdlsOrderEachOnce) {
    const OrderCase& c = GetParam();
    // "pipewire" stands fourth, so a running server must move it to the front without leaving a
    // second one behind. "disk" and "dummy" are listed to show that they are dropped unless the
    // player chooses them.
    const std::vector<std::string> sdlOrder = {"pulseaudio", "alsa", "sndio", "pipewire", "dsp", "disk", "dummy"};
    // Comparing whole vectors also catches a repeated, missing or extra back end.
    EXPECT_EQ(audioBackendOrder(c.chosenDriver, c.pipewireServerRuns, sdlOrder, c.givenUp), c.order);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, AudioBackendOrders,
    ::testing::Values(
        OrderCase{"PipeWireRuns", nullptr, true, {}, {"pipewire", "pulseaudio", "alsa", "sndio", "dsp"}},
        OrderCase{"NoPipeWire", nullptr, false, {}, {"pulseaudio", "alsa", "sndio", "pipewire", "dsp"}},
        // A back end that opened but never played is left out from then on.
        OrderCase{"PipeWireGivenUp", nullptr, true, {"pipewire"}, {"pulseaudio", "alsa", "sndio", "dsp"}},
        OrderCase{"AllGivenUp", nullptr, true, {"pipewire", "pulseaudio", "alsa", "sndio", "dsp"}, {}},
        // The player's choice is SDL's to follow, given up or not.
        OrderCase{"PlayerChoseDummy", "dummy", true, {}, {"dummy"}},
        OrderCase{"PlayerChoseAList", "pulseaudio,alsa", true, {"pulseaudio"}, {"pulseaudio,alsa"}},
        OrderCase{"EmptyChoice", "", false, {}, {"pulseaudio", "alsa", "sndio", "pipewire", "dsp"}}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace keilo
