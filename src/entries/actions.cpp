/* The test action, and what extraction shares with it: the refusals, the
 * skip line, and running an entry's data through the stored copy or the
 * decoder to the CRC verdict. */
#include "entries/entries.h"
#include "archive/archive.h"
#include "decode/decode.h"
#include "fs/fs.h"
#include "progress/progress.h"
#include "run/run.h"

bool entryRefused(void)
{
    if (header.garbled && !sw(SW_G)) {
        fputs("File is encrypted, ", stdout);
        skipEntry();
        return true;
    }
    if (header.hostOs == HOST_WIN95 && !longNamesInUse && !sw(SW_J)) {
        fputs("Requires WIN95 DOS support or -j option, ", stdout);
        skipEntry();
        return true;
    }
    return false;
}

void skipEntry(void)
{
    putNameLine("Skipped ", header.name);
    skipEntryData();
}

void runEntryData(void)
{
    runningCrc = 0xFFFFFFFFUL;
    if (sw(SW_K))
        printf("%10ld bytes, ", (long)(int32_t)header.originalSize);
    if (header.fileType != FT_DIRECTORY) {
        garbleRestart();
        progressTotal = (int32_t)header.originalSize;
        if (header.method == 0)
            copyStored();
        else
            decodeEntry();
        showProgress((int32_t)header.originalSize);
    }
    if (~runningCrc == header.fileCrc) {
        fputs("OK   \n", stdout);
    } else {
        fputs("Data error!\n", stdout);
        countError();
    }
}

bool testEntry(void)
{
    if (entryRefused())
        return false;
    outputFile = NULL;
    putNameLine("Testing ", header.name);
    runEntryData();
    return true;
}
