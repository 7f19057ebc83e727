/* The run's shared state, its counters and the one reset of all of it. */
#include "run/run.h"

// Defines the globals that other layers read and write directly; resetRunState restores all but
// the scratch workBuffer, calling two further resets for state private to the console and query
// code.
Switches switches;

char ownPath[PATH_SIZE];
const char* programName = ownPath;
bool bannerPrinted;
bool hadArguments;
char action;
bool verboseList;
bool extractWithPath;
FILE* outputFile;
char outputFileName[PATH_SIZE];

bool archiveSecured;
uint32_t envelopePosition;
bool longNameInComment;

int16_t filesProcessed;
uint16_t errorCount;
uint16_t scrambledSkipped;

uint8_t workBuffer[WORK_BUFFER_SIZE];

void countProcessed(void)
{
    // At 32767 the count stays put; one more step would not fit int16_t.
    if (filesProcessed < INT16_MAX)
        filesProcessed++;
}

void countError(void)
{
    if (errorCount < UINT16_MAX)
        errorCount++;
}

void resetRunState(void)
{
    static char noText[1];
    // Must come before the next two assignments, since it nulls both pointers.
    memset(&switches, 0, sizeof switches);
    switches.targetDir = noText;
    switches.password = "";
    ownPath[0] = 0;
    programName = ownPath;
    bannerPrinted = false;
    hadArguments = false;
    action = 0;
    verboseList = false;
    extractWithPath = false;
    // Drops the pointer without closing the stream, so any open file must be closed beforehand.
    outputFile = NULL;
    outputFileName[0] = 0;
    archiveSecured = false;
    envelopePosition = 0;
    longNameInComment = false;
    filesProcessed = 0;
    errorCount = 0;
    scrambledSkipped = 0;
    resetConsoleState();
    forgetReadAhead();
}
