// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <csignal>
#include <cstdint>

namespace keilo::testing {

// A run that crashes the test program (an assertion of the standard library,
// a sanitizer report) gets no failure message, so the seed of the run in
// progress is kept ready for the signal handler or the sanitizer to print.
class CrashNote {
public:
    using SignalHandler = void (*)(int);

    CrashNote();
    ~CrashNote();
    CrashNote(const CrashNote&) = delete;
    CrashNote& operator=(const CrashNote&) = delete;

    static void runOf(std::uint64_t seed);

private:
    SignalHandler previousAbort_;
    SignalHandler previousSegv_;
};

}  // namespace keilo::testing
