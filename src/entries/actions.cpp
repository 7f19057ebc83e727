/* Refusals and the test action (placeholder for the data run until
 * decompression lands: the data is passed over). */
#include "entries/entries.h"
#include "archive/archive.h"
#include "driver/driver.h"
#include "fs/fs.h"

void skipEntry(void)
{
    fputs("Skipped ", stdout);
    putName(header.name, 0);
    fputc('\n', stdout);
    skipEntryData();
}

bool checkEntryGates(void)
{
    if (header.garbled && !sw(SW_G)) {
        fputs("File is encrypted, ", stdout);
        skipEntry();
        return true;
    }
    if (header.hostOs == 10 && !longNamesInUse && !sw(SW_J)) {
        fputs("Requires WIN95 DOS support or -j option, ", stdout);
        skipEntry();
        return true;
    }
    return false;
}

void runEntryData(void)
{
    skipEntryData();
}

bool testEntry(void)
{
    skipEntryData();
    return false;
}
