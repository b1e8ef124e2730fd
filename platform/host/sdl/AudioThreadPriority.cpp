// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/host/sdl/AudioThreadPriority.h"

#include <SDL.h>
#include <dirent.h>
#include <sched.h>

#include <cerrno>
#include <cstdlib>

namespace keilo {

// Lists the process's threads and makes one real-time, either by a direct scheduler call or
// through SDL. The direct way reads the thread's policy first, so that a real-time thread keeps
// its own priority, and tells a missing permission apart from other errors.
AudioThreadRaise raiseThread(pid_t tid) {
    const int policy = sched_getscheduler(tid);
    if (policy < 0) return AudioThreadRaise::FAILED;
    // The kernel may report the policy with the reset-on-fork flag set, so the flag is masked off
    // before comparing.
    if ((policy & ~SCHED_RESET_ON_FORK) == SCHED_FIFO || (policy & ~SCHED_RESET_ON_FORK) == SCHED_RR) {
        return AudioThreadRaise::ALREADY;
    }
    sched_param param{};
    param.sched_priority = AUDIO_THREAD_PRIORITY;
    if (sched_setscheduler(tid, SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0) return AudioThreadRaise::RAISED;
    return errno == EPERM ? AudioThreadRaise::REFUSED : AudioThreadRaise::FAILED;
}

bool raiseThroughSystem(pid_t tid) {
    // SDL's lowest thread priority is the lowest real-time one.
    return SDL_LinuxSetThreadPriorityAndPolicy(tid, SDL_THREAD_PRIORITY_LOW, SCHED_RR) == 0;
}

std::vector<pid_t> processThreads() {
    std::vector<pid_t> threads;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return threads;
    while (const dirent* entry = readdir(tasks)) {
        // Skips "." and ".."; the other entries are thread ids.
        if (entry->d_name[0] != '.') threads.push_back(static_cast<pid_t>(std::atoi(entry->d_name)));
    }
    closedir(tasks);
    return threads;
}

}  // namespace keilo
