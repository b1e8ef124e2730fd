// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <sys/types.h>

#include <vector>

namespace keilo {

// The real-time priority the sound's threads ask for: the lowest, which is
// enough to run before every ordinary program on a busy core and never
// before a sound server's own real-time threads.
inline constexpr int AUDIO_THREAD_PRIORITY = 1;

// What became of asking for a real-time thread.
enum class AudioThreadRaise { RAISED, ALREADY, REFUSED, FAILED };

// Makes thread `tid` of this process (0: the calling one) a real-time one
// at AUDIO_THREAD_PRIORITY, round-robin and not handed on to children; one
// already real-time is left as it is. A sample buffer is due every 5 ms,
// and an ordinary thread on a core shared with busy programs waits longer
// than that for its turn, so the note comes out in pieces. System calls
// that wait for nothing, so the audio thread may make them itself. REFUSED
// where the process may not (no CAP_SYS_NICE and RLIMIT_RTPRIO too low):
// raiseThroughSystem may then still get it.
AudioThreadRaise raiseThread(pid_t tid);

// Asks the desktop's real-time broker, through SDL (which talks to it over
// D-Bus), to make thread `tid` real-time at AUDIO_THREAD_PRIORITY. It may
// wait on the system bus, so it is made on a thread that may wait.
bool raiseThroughSystem(pid_t tid);

// The ids of this process's threads, in no order.
std::vector<pid_t> processThreads();

}  // namespace keilo
