/* Bit input: the data of a compressed entry as a stream of bits, most
 * significant bit first, with 16 bits always visible in bitWindow. Reads
 * no further than the entry's data and unscrambles each byte as it is read.
 * The state and what it holds between calls is described in internal.h. */
#include "decode/internal.h"
#include "archive/archive.h"

uint16_t bitWindow;
uint8_t inByte;
unsigned inBitsLeft;
uint8_t zeroBytes;

/* The next byte of the entry's data, or 0 once the data is used up. A read
 * past the end of the archive file yields 0xFF (EOF cut to 8 bits). */
static uint8_t nextDataByte(void)
{
    if (header.compressedSize == 0) {
        if (zeroBytes < 0xFF)
            zeroBytes++;
        return 0;
    }
    header.compressedSize--;
    uint8_t c = (uint8_t)fgetc(archiveStream);
    if (header.garbled)
        c ^= garbleNextKey();
    return c;
}

void checkPastEnd(void)
{
    /* Bits consumed past the data: the zero bits read, less the look-ahead. */
    if (8 * (int)zeroBytes - 16 - (int)inBitsLeft > 16)
        reportBadData();
}

void startBitInput(void)
{
    bitWindow = 0;
    inByte = 0;
    inBitsLeft = 0;
    zeroBytes = 0;
    skipBits(16);
}

/* Entry assumptions: n <= 20. */
void skipBits(unsigned n)
{
    bitWindow = n >= 16 ? 0 : (uint16_t)((uint32_t)bitWindow << n);
    while (inBitsLeft < n) {
        n -= inBitsLeft;
        bitWindow |= (uint16_t)((uint32_t)inByte << n);
        inByte = nextDataByte();
        inBitsLeft = 8;
    }
    inBitsLeft -= n;
    bitWindow |= (uint16_t)(inByte >> inBitsLeft);
    if (zeroBytes != 0)
        checkPastEnd();
}

uint16_t takeBits(unsigned n)
{
    uint16_t x = n == 0 ? 0 : (uint16_t)(bitWindow >> (16 - n));
    dropBits(n);
    return x;
}
