// How both fuzz targets run the module over one input: the input becomes
// an installer file (input_format.h), and the module runs over it through
// the driver's entry (runModule) with the switches of the options byte, its
// console silent. A fatal end comes back to the target as it would to any
// program that runs the core.
#pragma once

#include "driver/driver.h"
#include "input_format.h"
#include "support/console_capture.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace qezfuzz {

// The installer file of every input, in a folder of its own.
inline const std::string& installerPath()
{
    static std::string path;
    if (path.empty()) {
        char folder[] = "/tmp/qez-fuzz-input-XXXXXX";
        if (!mkdtemp(folder))
            abort();
        path = std::string(folder) + "/INPUT.EXE";
        static std::string removeAtExit = folder;
        atexit([] {
            unlink(installerPath().c_str());
            rmdir(removeAtExit.c_str());
        });
    }
    return path;
}

// Once a process: the console is silent (its text would only slow the run
// down) and answers nothing.
inline void startModule()
{
    static qeztest::ConsoleCapture silent("", false);
    installerPath();
}

// The options byte as the module's switches: the password (switch G),
// switches K and J, and switch I. Long names off is switch J too: a run
// starts with the long names its host offers, and J is how it does
// without them.
inline std::vector<std::string> switchesOf(uint8_t options)
{
    std::vector<std::string> args = { "qezsfx", "-i" };
    if (options & OPT_PASSWORD)
        args.push_back(std::string("-g") + PASSWORD);
    if (options & OPT_K)
        args.push_back("-k");
    if ((options & OPT_J) || !(options & OPT_LONG_NAMES))
        args.push_back("-j");
    return args;
}

// Writes file as the installer and runs the module over it with args.
inline RunOutcome runOverFile(const std::vector<uint8_t>& file, std::vector<std::string> args)
{
    FILE* f = fopen(installerPath().c_str(), "wb");
    if (!f || fwrite(file.data(), 1, file.size(), f) != file.size() || fclose(f) != 0)
        abort();
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    RunOutcome outcome;
    runModule((int)args.size(), argv.data(), installerPath().c_str(), &outcome);
    return outcome;
}

} // namespace qezfuzz
