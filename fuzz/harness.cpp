// libFuzzer harness: the archive reader and the decoder. Each input becomes
// an archive (input_format.h) behind a minimal DOS executable header, and
// the module runs command t over it through the driver's entry, which
// locates it, reads every header and tests every entry. A fatal end comes
// back here as the entry's answer. Buffers are guarded by ASan's redzones around every global
// array, and after each input the code tables are checked to hold only
// values the decoder may index with.
#include "decode/decode.h"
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

    std::vector<std::string> args = qezfuzz::switchesOf(data[0]);
    args.push_back("-t");
    qezfuzz::runOverFile(file, args);
    checkTables();
    return 0;
}
