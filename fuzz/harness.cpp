// libFuzzer harness: the archive reader and the decoder over an archive in
// memory. Each input becomes an archive (input_format.h) behind a minimal
// DOS executable header; the harness locates it, reads every header and
// tests every entry, as command t does. A fatal end comes back here through
// fatalHook. Buffers are guarded by ASan's redzones around every global
// array, and after each input the code tables are checked to hold only
// values the decoder may index with.
#include "archive/archive.h"
#include "decode/decode.h"
#include "entries/entries.h"
#include "fs/fs.h"
#include "driver/driver.h"
#include "run/run.h"
#include "input_format.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

static jmp_buf fatalJump;

static void jumpBack(void) { longjmp(fatalJump, 1); }

static void checkTables(void)
{
    for (uint16_t v : smallTable)
        if (codeValue(v) >= TREE_NODES || codeLength(v) > 16) abort();
    for (uint16_t v : symbolTable)
        if (codeValue(v) >= TREE_NODES || codeLength(v) > 16) abort();
    for (unsigned i = 0; i < TREE_NODES; i++)
        if (codeValue(treeZero[i]) >= TREE_NODES || codeValue(treeOne[i]) >= TREE_NODES) abort();
    for (uint8_t l : smallLengths)
        if (l > 16) abort();
    for (uint8_t l : symbolLengths)
        if (l > 16) abort();
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    /* The module's console text would only slow the run down. */
    if (!freopen("/dev/null", "w", stdout))
        abort();
    crcInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::vector<uint8_t>& file = qezfuzz::fileOfInput(data, size);

    uint8_t options = data[0];
    resetCoreState();
    if (options & qezfuzz::OPT_PASSWORD) {
        switches.flag[SW_G] = true;
        switches.password = qezfuzz::PASSWORD;
    }
    switches.flag[SW_K] = (options & qezfuzz::OPT_K) != 0;
    switches.flag[SW_J] = (options & qezfuzz::OPT_J) != 0;
    switches.flag[SW_I] = true;
    longNamesInUse = (options & qezfuzz::OPT_LONG_NAMES) != 0;
    bannerPrinted = true;
    action = 'T';

    FILE* stream = fmemopen((void*)file.data(), file.size(), "rb");
    if (!stream)
        abort();
    archiveStream = stream;
    fatalHook = jumpBack;
    if (setjmp(fatalJump) == 0) {
        locateArchive();
        if (readHeader(true))
            while (readHeader(false))
                if (testEntry())
                    countProcessed();
    }
    fatalHook = NULL;
    archiveStream = NULL;
    fclose(stream);
    checkTables();
    return 0;
}
