// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/random_play/CrashNote.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace keilo::testing {

namespace {

// Keeps a message with the seed of the current run in static storage and writes it to standard
// error when the process dies. runOf formats the text ahead of time, because formatting inside a
// signal handler is not async-signal-safe, and the handlers just write the finished bytes. A
// CrashNote object installs the handlers for its lifetime and puts the previous ones back when it
// goes.
std::array<char, 96> crashNoteText{};
std::size_t crashNoteLength = 0;

extern "C" void printCrashNote() {
    const ssize_t written = write(STDERR_FILENO, crashNoteText.data(), crashNoteLength);
    static_cast<void>(written);
}

extern "C" void printCrashNoteAndDie(int signal) {
    printCrashNote();
    // Restoring the default action first lets the raised signal end the process with its original
    // cause instead of entering this handler again.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

using SignalHandler = CrashNote::SignalHandler;

// AddressSanitizer reports a segmentation fault itself, then calls its death
// callback.
SignalHandler watchSegv() {
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_set_death_callback(printCrashNote);
    return SIG_DFL;
#else
    return std::signal(SIGSEGV, printCrashNoteAndDie);
#endif
}

void unwatchSegv(SignalHandler previous) {
#if defined(__SANITIZE_ADDRESS__)
    static_cast<void>(previous);
    __sanitizer_set_death_callback(nullptr);
#else
    std::signal(SIGSEGV, previous);
#endif
}

}  // namespace

CrashNote::CrashNote() : previousAbort_(std::signal(SIGABRT, printCrashNoteAndDie)), previousSegv_(watchSegv()) {}

CrashNote::~CrashNote() {
    std::signal(SIGABRT, previousAbort_);
    unwatchSegv(previousSegv_);
}

void CrashNote::runOf(std::uint64_t seed) {
    const int length = std::snprintf(crashNoteText.data(), crashNoteText.size(),
                                     "\nrandom play crashed in the run of KEILO_RANDOM_PLAY_SEED=%llu\n",
                                     static_cast<unsigned long long>(seed));
    // A negative result means formatting failed, and length 0 then prints nothing. The longest
    // seed has 20 digits and makes 79 characters, so the text fits the 96.
    crashNoteLength = static_cast<std::size_t>(std::max(length, 0));
}

}  // namespace keilo::testing
