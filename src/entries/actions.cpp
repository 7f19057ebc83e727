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
        putText("File is encrypted, ");
        if (scrambledSkipped < UINT16_MAX)
            scrambledSkipped++;
        skipEntry();
        return true;
    }
    if (header.hostOs == HOST_WIN95 && !longNamesInUse && !sw(SW_J)) {
        putText("Requires WIN95 DOS support or -j option, ");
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
    runningCrc = CRC_PRESET;
    if (sw(SW_K))
        printText("%10ld bytes, ", (long)(int32_t)header.originalSize);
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
        putText("OK   \n");
    } else {
        putText("Data error!\n");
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
