/* Progress display: the percent indicator on the entry's console line, or
 * with switch D one run of the display program QEZ$DISP.EXE per report. */
#include "entries/entries.h"
#include "archive/archive.h"
#include "driver/driver.h"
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
    } else if (!sw(SW_I)) {
        printf("%4d%%\b\b\b\b\b", (int)(perMille(done, progressTotal) / 10));
    }
}
