// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <sys/types.h>

namespace keilo {

// The real-time priority the thread that fills the sound device asks for:
// the lowest, which is enough to run before every ordinary program on a busy
// core and never before a sound server's own real-time threads.
inline constexpr int AUDIO_THREAD_PRIORITY = 1;

// What became of asking for a real-time audio thread.
enum class AudioThreadRaise { RAISED, REFUSED, FAILED };

// Makes the calling thread a real-time one at AUDIO_THREAD_PRIORITY,
// round-robin and not handed on to children. A sample buffer is due every
// 5 ms, and an ordinary thread on a core shared with busy programs waits
// longer than that for its turn, so the note comes out in pieces. One system
// call that waits for nothing, so it is made on the audio thread itself.
// REFUSED where the process may not (no CAP_SYS_NICE and RLIMIT_RTPRIO too
// low): raiseThroughSystem may then still get it.
AudioThreadRaise raiseCallingThread();

// Asks the desktop's real-time broker, through SDL (which talks to it over
// D-Bus), to make thread `tid` real-time at AUDIO_THREAD_PRIORITY. It may
// wait on the system bus, so it is made on a thread that may wait.
bool raiseThroughSystem(pid_t tid);

}  // namespace keilo
