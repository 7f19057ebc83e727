// How both fuzz targets run the module over one input: the start of the
// process, the core as a run starts with the switches of the options byte
// (input_format.h), and a run over the archive in memory whose fatal end
// comes back here through fatalHook.
#pragma once

#include "archive/archive.h"
#include "driver/driver.h"
#include "fs/fs.h"
#include "run/run.h"
#include "input_format.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace qezfuzz {

// Once a process: the console text goes to /dev/null (it would only slow
// the run down) and the CRC tables are made.
inline void startModule()
{
    if (!freopen("/dev/null", "w", stdout))
        abort();
    crcInit();
}

// The core reset, then the options byte's password (switch G), switches K
// and J and the long-name calls; switch I, and the banner taken as printed.
inline void startRun(uint8_t options)
{
    resetCoreState();
    if (options & OPT_PASSWORD) {
        switches.flag[SW_G] = true;
        switches.password = PASSWORD;
    }
    switches.flag[SW_K] = (options & OPT_K) != 0;
    switches.flag[SW_J] = (options & OPT_J) != 0;
    switches.flag[SW_I] = true;
    longNamesInUse = (options & OPT_LONG_NAMES) != 0;
    bannerPrinted = true;
}

inline jmp_buf fatalJump;
inline void jumpBack(void) { longjmp(fatalJump, 1); }

// Runs run() with the file as the archive stream; a fatal end jumps back
// and runs onFatal() instead of ending the process. The stream is closed
// and forgotten after either.
template <class Run, class OnFatal>
void runOverFile(const std::vector<uint8_t>& file, Run run, OnFatal onFatal)
{
    FILE* stream = fmemopen((void*)file.data(), file.size(), "rb");
    if (!stream)
        abort();
    archiveStream = stream;
    fatalHook = jumpBack;
    if (setjmp(fatalJump) == 0)
        run();
    else
        onFatal();
    fatalHook = NULL;
    archiveStream = NULL;
    fclose(stream);
}

} // namespace qezfuzz
