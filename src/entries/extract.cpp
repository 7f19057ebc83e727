/* Extract action (placeholder until extraction lands: entries are passed over). */
#include "entries/entries.h"
#include "archive/archive.h"

bool extractEntry(void)
{
    skipEntryData();
    return false;
}
