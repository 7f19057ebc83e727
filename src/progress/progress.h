/* The progress report that the stored copy and the decoder make as an
 * entry's data goes by: the percent indicator, or with switch D a run of
 * the display program. Below decode, above archive (it names the entry in
 * hand).
 * State: progressTotal, displayCommand (200 bytes), described below.
 */
#ifndef QEZ_PROGRESS_H
#define QEZ_PROGRESS_H

#include "platform/clib.h"

enum { DISPLAY_COMMAND_SIZE = 200 };

/* progressTotal: what done is measured against, set by the extractor to the
 * entry's originalSize and by the run to 0 for the opening call.
 * displayCommand: the text of the last display-program run, cut at 199
 * characters. */
extern int32_t progressTotal;
extern char displayCommand[DISPLAY_COMMAND_SIZE];
/* Puts the layer back to how a run starts: progressTotal 0 (displayCommand
 * is written before each use). */
inline void resetProgressState(void) { progressTotal = 0; }

/* One report: the percent indicator, or with switch D a run of the display
 * program (none while an entry named QEZ$DISP.EXE is in hand). */
void showProgress(int32_t done);

/* Signed 32-bit addition that wraps, as the DOS build's does: sizes from a
 * hostile archive may be negative. */
inline int32_t wrapAdd(int32_t a, int32_t b)
{
    return (int32_t)((uint32_t)a + (uint32_t)b);
}

/* part / whole in thousandths, rounded half up, without overflow in 32
 * bits; the low 16 bits of the quotient; 0 when whole is 0. The percent
 * indicator and the lister's ratio column share it. */
uint16_t perMille(int32_t part, int32_t whole);

#endif
