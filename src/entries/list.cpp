/* Listing (placeholder until the lister lands). */
#include "entries/entries.h"
#include "archive/archive.h"

int32_t totalOriginal;
int32_t totalCompressed;

void listEntry(void) {}
void printListTotals(void) {}
