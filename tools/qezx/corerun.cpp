#include "corerun.h"

#include "entries/entries.h"
#include "platform/host/host.h"
#include "platform/platform.h"
#include "fs/fs.h"
#include "archive/archive.h"
#include "run/run.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace corerun {

std::jmp_buf* target;

void jumpBack()
{
    std::longjmp(*target, 1);
}

void enter(std::jmp_buf* buf, std::jmp_buf** previous, void (**previousHook)(void))
{
    *previous = target;
    *previousHook = fatalHook;
    target = buf;
    fatalHook = jumpBack;
}

void leave(std::jmp_buf* previous, void (*previousHook)(void))
{
    target = previous;
    fatalHook = previousHook;
}

} // namespace corerun

void startCore(const char* path)
{
    static bool crcReady;
    resetRunState();
    for (int i = 0; i < fileSpecCount; i++)
        std::free(fileSpecs[i]);
    fileSpecCount = 0;
    directoryNotMadeShown = false;
    totalOriginal = 0;
    totalCompressed = 0;
    if (!crcReady) {
        crcInit();
        crcReady = true;
    }
    detectLongNames();
    forgetHostDirectories();
    useArchiveFile(path);
    if (ownExecutablePath(ownPath, PATH_SIZE) != 0)
        std::strcpy(ownPath, "QEZSFX.EXE");
    programName = programNameOf(ownPath);
}

std::string StdoutCapture::lastLine()
{
    std::string all = text();
    size_t end = all.find_last_not_of("\r\n");
    if (end == std::string::npos)
        return "";
    size_t start = all.find_last_of('\n', end);
    start = start == std::string::npos ? 0 : start + 1;
    return all.substr(start, end + 1 - start);
}

FILE* realStdout()
{
    static FILE* stream;
    if (!stream) {
        std::fflush(stdout);
        int fd = dup(1);
        stream = fd >= 0 ? fdopen(fd, "wb") : stdout;
    }
    return stream;
}
