/* Progress display (placeholder until the display lands). */
#include "entries/entries.h"

int32_t progressTotal;
char displayCommand[DISPLAY_COMMAND_SIZE];

void showProgress(int32_t) {}
