/* Test action (placeholder until decompression lands: entries are passed over). */
#include "entries/entries.h"
#include "archive/archive.h"

bool testEntry(void)
{
    skipEntryData();
    return false;
}
