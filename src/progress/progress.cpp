/* Progress display: the percent indicator on the entry's console line, or
 * with switch D one run of the display program QEZ$DISP.EXE per report. */
#include "progress/progress.h"
#include "archive/archive.h"
#include "run/run.h"
#include "platform/platform.h"

int32_t progressTotal;
char displayCommand[DISPLAY_COMMAND_SIZE];

static const char DISPLAY_PROGRAM[] = "QEZ$DISP.EXE";

static void runDisplay(int32_t done)
{
    pollConsole();
    /* The display program's own entry may be in hand: it is not run then. */
    if (equalIgnoringCase(header.name, DISPLAY_PROGRAM))
        return;
    /* Names may be 511 characters each: the text is cut at the buffer's end,
     * and its full length goes along so that the DOS form can refuse it. */
    int length = snprintf(displayCommand, DISPLAY_COMMAND_SIZE,
                          "QEZ$DISP.EXE %s %s %ld %ld %ld %c\r", ownPath, header.name,
                          (long)progressTotal, (long)done,
                          (long)(int32_t)header.compressedSize, action);
    DisplayReport report;
    report.archivePath = ownPath;
    report.entryName = header.name;
    report.total = progressTotal;
    report.done = done;
    report.compressed = (int32_t)header.compressedSize;
    report.state = action;
    runDisplayProgram(displayCommand, length < 0 ? 0u : (unsigned)length, &report);
}

void showProgress(int32_t done)
{
    if (sw(SW_D)) {
        runDisplay(done);
    } else if (!sw(SW_I) && consoleShowsIndicator()) {
        printText("%4d%%\b\b\b\b\b", (int)(perMille(done, progressTotal) / 10));
    }
}

uint16_t perMille(int32_t part, int32_t whole)
{
    /* Scale part up while its tenfold fits in 31 bits, otherwise whole down. */
    for (int round = 0; round < 3; round++) {
        if (part > 214748364L)
            whole /= 10;
        else
            part = (int32_t)((uint32_t)part * 10u);
    }
    if (wrapAdd(part, whole >> 1) < part) {
        part >>= 1;
        whole >>= 1;
    }
    if (whole == 0)
        return 0;
    int32_t sum = wrapAdd(part, whole >> 1);
    if (whole == -1)
        return (uint16_t)(0u - (uint32_t)sum);  /* the one quotient that overflows */
    return (uint16_t)(sum / whole);
}
