/* Bit input: the data of a compressed entry as a stream of bits, most
 * significant bit first, with 16 bits always visible in bitWindow. Reads
 * no further than the entry's data and unscrambles each byte as it is read.
 * The state and what it holds between calls is described in internal.h. */
#include "decode/internal.h"

uint16_t bitWindow;
uint8_t inByte;
unsigned inBitsLeft;
uint8_t zeroBytes;
uint8_t inBuffer[IN_BUFFER_SIZE];
uint16_t inNext;
uint16_t inEnd;
uint16_t inReal;

uint8_t nextDataByteSlow(void)
{
    if (header.compressedSize == 0) {
        if (zeroBytes < 0xFF)
            zeroBytes++;
        return 0;
    }
    /* A block read of what is left of the data, IN_BUFFER_SIZE at most.
     * Bytes that do not arrive (a read error, the end of the archive file)
     * read as 0xFF, the end-of-file value cut to 8 bits. */
    uint16_t n = header.compressedSize < IN_BUFFER_SIZE ? (uint16_t)header.compressedSize
                                                        : (uint16_t)IN_BUFFER_SIZE;
    uint16_t got = (uint16_t)fread(inBuffer, 1, n, archiveStream);
    memset(inBuffer + got, 0xFF, n - got);
    if (header.garbled)
        for (uint16_t i = 0; i < n; i++)
            inBuffer[i] ^= garbleNextKey();
    inNext = 0;
    inEnd = n;
    inReal = got;
    return nextDataByte();
}

void stopBitInput(void)
{
    if (inReal > inNext)
        fseek(archiveStream, -(long)(inReal - inNext), SEEK_CUR);
    inNext = inEnd = inReal = 0;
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
    inNext = inEnd = inReal = 0;
    skipBits(16);
}

void skipBits(unsigned n)
{
    dropBits(n);
}

uint16_t takeBits(unsigned n)
{
    return peekTakeBits(n);
}
