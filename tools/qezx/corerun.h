// Running the module's core inside qezx: the module's whole run through the
// driver's entry (runModule), and the survey's own walk as steps of a run
// begun by startRun (driver/driver.h). Where the core's texts go while qezx
// runs it: standard output as the module prints them, or nowhere.
#pragma once

#include "driver/driver.h"

#include <type_traits>

// A console that drops every byte shown, and one that writes them to
// standard output without the percent indicator (for standard output that
// is no terminal); the answers of both come from standard input as the
// module's own console takes them.
const ConsoleIo* silentConsole();
const ConsoleIo* plainConsole();

// The core's console from construction to destruction (NULL: standard
// output); the one in force before is put back after.
class ConsoleScope {
public:
    explicit ConsoleScope(const ConsoleIo* io);
    ~ConsoleScope();
    ConsoleScope(const ConsoleScope&) = delete;
    ConsoleScope& operator=(const ConsoleScope&) = delete;

private:
    const ConsoleIo* previous_;
};

// Runs fn as a step of the run as it stands (runStep); false when the core
// ended it early, fatalMessage then says how. Whatever fn holds on its own
// stack when the core gives up is not unwound: keep it to plain values.
template <class F>
bool guarded(F&& fn)
{
    using Fn = std::remove_reference_t<F>;
    return runStep([](void* c) { (*static_cast<Fn*>(c))(); }, (void*)&fn);
}
