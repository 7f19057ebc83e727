/* qezx's display program stand-in: no program is ever run. The file being
 * read is not the running program, and a QEZ$DISP.EXE in the current
 * directory or on PATH may be one of its own entries, just extracted. */
#include "platform/platform.h"

void runDisplayProgram(const char*, unsigned, const DisplayReport*)
{
    fflush(stdout);
}
