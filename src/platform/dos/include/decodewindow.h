/* What the DOS build chooses for the decoder's output: the window itself,
 * workBuffer, used round and round, since the data segment has no room for
 * more. */
#ifndef QEZ_DECODEWINDOW_H
#define QEZ_DECODEWINDOW_H

enum { LINEAR_OUTPUT_WINDOWS = 0 };

#endif
