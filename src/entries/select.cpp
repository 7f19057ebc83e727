/* Entry selection (placeholder until the selection lands: every entry). */
#include "entries/entries.h"

char* fileSpecs[MAX_FILE_SPECS];
int fileSpecCount;

void buildFileSpecs(void) {}
int selectEntry(void) { return 1; }
