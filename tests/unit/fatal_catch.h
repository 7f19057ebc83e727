// Fatal ends caught in the test process: reportFatal calls fatalHook,
// which jumps back to runCatchingFatal instead of ending the process.
#pragma once

#include "run/run.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <functional>
#include <string>

namespace qeztest {

inline jmp_buf& fatalJump()
{
    static jmp_buf j;
    return j;
}

inline void jumpBack() { longjmp(fatalJump(), 1); }

struct Outcome {
    bool fatal = false;
    std::string out;   // console text, the fatal message with its line feeds
};

// Runs f; a fatal end comes back here instead of ending the process. Only
// the core's own frames (no destructors) lie between here and reportFatal.
inline Outcome runCatchingFatal(const std::function<void()>& f)
{
    Outcome o;
    fflush(stdout);
    testing::internal::CaptureStdout();
    fatalHook = jumpBack;
    if (setjmp(fatalJump()) == 0)
        f();
    else
        o.fatal = true;
    fatalHook = nullptr;
    fflush(stdout);
    o.out = testing::internal::GetCapturedStdout();
    return o;
}

} // namespace qeztest
