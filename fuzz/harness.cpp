// libFuzzer harness: the archive reader and the decoder over an archive in
// memory. Each input becomes an archive (input_format.h) behind a minimal
// DOS executable header; the harness locates it, reads every header and
// tests every entry, as command t does. A fatal end comes back here through
// fatalHook. Buffers are guarded by ASan's redzones around every global
// array, and after each input the code tables are checked to hold only
// values the decoder may index with.
#include "decode/decode.h"
#include "entries/entries.h"
#include "module_run.h"

#include <cstdlib>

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
    qezfuzz::startModule();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::vector<uint8_t>& file = qezfuzz::fileOfInput(data, size);

    qezfuzz::startRun(data[0]);
    action = 'T';
    qezfuzz::runOverFile(
        file,
        [] {
            locateArchive();
            if (readHeader(true))
                while (readHeader(false))
                    if (testEntry())
                        countProcessed();
        },
        [] {});
    checkTables();
    return 0;
}
