/* What the host build chooses for the decoder's output: a linear buffer,
 * the window's 26,624 bytes of history with room for four windows behind
 * them. Matches then copy in wide steps that never wrap; each full window
 * is written as it fills, and when the room is used up the last window
 * moves down to the front. */
#ifndef QEZ_DECODEWINDOW_H
#define QEZ_DECODEWINDOW_H

enum { LINEAR_OUTPUT_WINDOWS = 4 };

#endif
