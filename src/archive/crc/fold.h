/* The host build's CRC-32 folding of long runs, one file for each kind of
 * processor (fold_clmul.cpp on x86, fold_none.cpp elsewhere). */
#ifndef QEZ_CRC_FOLD_H
#define QEZ_CRC_FOLD_H

#include <stdint.h>

/* Finds out what the processor can do; called by crcInit. */
void crcFoldInit(void);

/* Folds a leading part of bytes into the register *crc (preset and not
 * complemented, like runningCrc), a multiple of 16 bytes, and returns its
 * length: 0 when the run is short or the processor cannot fold. */
unsigned crcFold(uint32_t* crc, const uint8_t* bytes, unsigned count);

#endif
