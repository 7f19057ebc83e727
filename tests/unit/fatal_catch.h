// Fatal ends caught in the test process: f runs as one step of a run
// (runStep), so that an early end of the core comes back here instead of
// ending the process, and the console is captured meanwhile.
#pragma once

#include "driver/driver.h"
#include "support/console_capture.h"

#include <functional>
#include <string>

namespace qeztest {

struct Outcome {
    bool fatal = false;
    std::string out;   // console text, the fatal message with its line feeds
};

// Only the core's own frames (no destructors) lie between here and
// reportFatal.
inline Outcome runCatchingFatal(const std::function<void()>& f)
{
    Outcome o;
    ConsoleCapture console;
    o.fatal = !runStep([](void* c) { (*static_cast<const std::function<void()>*>(c))(); },
                       const_cast<std::function<void()>*>(&f));
    o.out = console.text();
    return o;
}

} // namespace qeztest
