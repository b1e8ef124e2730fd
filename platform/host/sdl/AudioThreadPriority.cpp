// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/host/sdl/AudioThreadPriority.h"

#include <SDL.h>
#include <sched.h>

#include <cerrno>

namespace keilo {

AudioThreadRaise raiseCallingThread() {
    sched_param param{};
    param.sched_priority = AUDIO_THREAD_PRIORITY;
    if (sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0) return AudioThreadRaise::RAISED;
    return errno == EPERM ? AudioThreadRaise::REFUSED : AudioThreadRaise::FAILED;
}

bool raiseThroughSystem(pid_t tid) {
    // SDL's lowest thread priority is the lowest real-time one.
    return SDL_LinuxSetThreadPriorityAndPolicy(tid, SDL_THREAD_PRIORITY_LOW, SCHED_RR) == 0;
}

}  // namespace keilo
