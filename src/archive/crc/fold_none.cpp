/* CRC-32 folding where the host build has no carry-less multiplication:
 * nothing is folded, the sliced tables take every byte. */
#include "archive/crc/fold.h"

void crcFoldInit(void) {}

unsigned crcFold(uint32_t*, const uint8_t*, unsigned)
{
    return 0;
}
