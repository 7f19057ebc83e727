/* Bit input: the data of a compressed entry as a stream of bits, most
 * significant bit first, with at least 16 bits always visible. Reads no
 * further than the entry's data and unscrambles each byte as it is read.
 * The state, what it holds between calls and the inline operations are in
 * internal.h; here are the parts off the hot path. */
#include "decode/internal.h"

BitInput bitInput;
uint8_t inBuffer[IN_BUFFER_SIZE];

/* The entry's data bytes at the start, and those that really came from the
 * stream: bytes that do not arrive (a read error, the end of the archive
 * file) read as 0xFF, the end-of-file value cut to 8 bits. */
static uint32_t dataBytes;
static uint32_t streamBytes;

/* Moves the untaken bytes to the front of inBuffer and reads behind them
 * what is left of the data, as much as fits. */
static void readInputBlock(BitInput& in)
{
    uint16_t kept = (uint16_t)(in.end - in.next);
    memmove(inBuffer, in.next, kept);
    uint16_t room = (uint16_t)(IN_BUFFER_SIZE - kept);
    uint16_t n = header.compressedSize < room ? (uint16_t)header.compressedSize : room;
    uint8_t* fresh = inBuffer + kept;
    uint16_t got = (uint16_t)fread(fresh, 1, n, archiveStream);
    memset(fresh + got, 0xFF, n - got);
    if (header.garbled)
        for (uint16_t i = 0; i < n; i++)
            fresh[i] ^= garbleNextKey();
    header.compressedSize -= n;
    streamBytes += got;
    in.next = inBuffer;
    in.end = fresh + n;
}

BitInput refillBitsSlow(BitInput in)
{
    checkPastEnd(in);
    if (header.compressedSize != 0 && in.end - in.next < (int)sizeof(BitWord))
        readInputBlock(in);
    if (in.end - in.next >= (int)sizeof(BitWord)) {
        refillBits(in);
        return in;
    }
    while (in.count < REFILL_BITS) {
        if (in.next != in.end)
            in.bits |= (BitWord)*in.next++ << (REFILL_BITS - in.count);
        else
            in.zeroBytes++;   /* the bits there are 0 already */
        in.count += 8;
    }
    return in;
}

uint32_t byteReaderUnread(BitInput in)
{
    /* Such a reader holds 16 to 23 bits: the whole bytes whose bits are
     * held here beyond its 16, floor((count - 16) / 8), are read here and
     * not there, or, with fewer bits held here, the other way. The dividend
     * is raised by FLOOR_BIAS_BYTES, and the quotient lowered again, so
     * that it is never negative and the division rounds down. */
    enum { READER_HELD_BITS = 16, FLOOR_BIAS_BYTES = 4 };
    int beyond = ((int)in.count - READER_HELD_BITS + 8 * FLOOR_BIAS_BYTES) / 8 - FLOOR_BIAS_BYTES
                 - (int)in.zeroBytes;
    /* No sum here passes the entry's data size. */
    uint32_t unread = header.compressedSize + (uint32_t)(in.end - in.next);
    if (beyond >= 0)
        return unread + (uint32_t)beyond;
    return unread > (uint32_t)-beyond ? unread - (uint32_t)-beyond : 0;
}

void stopBitInput(void)
{
    header.compressedSize = byteReaderUnread(bitInput);
    uint32_t taken = dataBytes - header.compressedSize;
    if (streamBytes > taken)
        fseek(archiveStream, -(long)(streamBytes - taken), SEEK_CUR);
    bitInput.next = bitInput.end = inBuffer;
}

void startBitInput(void)
{
    dataBytes = header.compressedSize;
    streamBytes = 0;
    bitInput.bits = 0;
    bitInput.count = 0;
    bitInput.next = bitInput.end = inBuffer;
    bitInput.zeroBytes = 0;
    refillBits(bitInput);
}
