/* Decompression internals shared by the bit input, the Huffman tables and
 * the decoder: the bit reader's byte state, the inline fast paths of its hot
 * routines, and the one verdict on damaged data. Not for other subsystems. */
#ifndef QEZ_DECODE_INTERNAL_H
#define QEZ_DECODE_INTERNAL_H

#include "decode/decode.h"
#include "archive/archive.h"
#include "run/run.h"

/* Bit input state between calls (bitWindow is in decode.h):
 *   bitWindow   the next 16 bits of the stream, bit 15 first.
 *   inByte      the byte read last, already unscrambled (0 past the data).
 *               Its high 8 - inBitsLeft bits are the low end of bitWindow.
 *   inBitsLeft  0 to 8: the low bits of inByte that follow bitWindow.
 *   zeroBytes   bytes supplied as 0 after the data ran out (saturates).
 * The reader is thus 16 + inBitsLeft bits ahead of the bits consumed, but
 * never reads past the entry's data: it supplies 0 bits there and uses no
 * key byte for them. Consuming more than 16 of those bits means damage.
 *
 * Bytes come from archiveStream through inBuffer, a block read of at most
 * IN_BUFFER_SIZE of the entry's data bytes not yet taken (never more than
 * compressedSize), unscrambled as a whole when it is read: the key stream
 * still gives each data byte, in order, its own key byte. A byte counts
 * as read for compressedSize when it is taken from inBuffer; stopBitInput
 * gives the untaken ones back to the stream, so that it then stands where
 * a reader of single bytes would have left it. */
enum { IN_BUFFER_SIZE = 256 };  /* small: the DOS data segment has little room */

extern uint8_t inByte;
extern unsigned inBitsLeft;
extern uint8_t zeroBytes;
extern uint8_t inBuffer[IN_BUFFER_SIZE];
extern uint16_t inNext;          /* next byte of inBuffer to take */
extern uint16_t inEnd;           /* bytes in inBuffer */
extern uint16_t inReal;          /* of those, bytes that really came from the stream */

/* Ends the run on damaged data: "Bad file data", or for a garbled entry
 * after a pause of 5 seconds "Bad file data or bad password". */
[[noreturn]] void reportBadData(void);

/* Checks that no more than 16 bits past the data have been consumed. */
void checkPastEnd(void);

/* Refills inBuffer and takes its first byte, or supplies a zero byte past
 * the data. */
uint8_t nextDataByteSlow(void);

/* Leaves archiveStream right behind the last data byte taken. */
void stopBitInput(void);

/* Entry assumptions: the bytes left in inBuffer never outnumber
 * compressedSize, so a byte in inBuffer is a data byte. */
inline uint8_t nextDataByte(void)
{
    if (inNext == inEnd)
        return nextDataByteSlow();
    header.compressedSize--;
    return inBuffer[inNext++];
}

/* skipBits, inline. Entry assumptions: n <= 20. */
inline void dropBits(unsigned n)
{
    if (n <= inBitsLeft) {
        inBitsLeft -= n;
        bitWindow = (uint16_t)((uint32_t)bitWindow << n | (unsigned)(inByte >> inBitsLeft));
    } else {
        uint32_t w = n >= 16 ? 0 : (uint32_t)bitWindow << n;
        do {
            n -= inBitsLeft;
            w |= (uint32_t)inByte << n;
            inByte = nextDataByte();
            inBitsLeft = 8;
        } while (inBitsLeft < n);
        inBitsLeft -= n;
        bitWindow = (uint16_t)(w | (unsigned)(inByte >> inBitsLeft));
    }
    if (zeroBytes != 0)
        checkPastEnd();
}

/* readCode inline: a table lookup, then at most 16 - b tree steps.
 * Entry assumptions: table and tree hold values below TREE_NODES (they
 * start zeroed and buildCodeTable stores nothing larger); lengths has n
 * entries. */
inline uint16_t lookupCode(const uint16_t* table, unsigned b, uint16_t n, const uint8_t* lengths)
{
    uint16_t v = table[bitWindow >> (16 - b)];
    if (v >= n) {
        unsigned mask = 1u << (15 - b);
        do {
            /* A sound tree ends within 16 - b steps; a stale or damaged
             * one may not, and may even hold a cycle. */
            if (mask == 0)
                reportBadData();
            v = (bitWindow & mask) ? treeOne[v] : treeZero[v];
            mask >>= 1;
        } while (v >= n);
    }
    dropBits(lengths[v]);
    return v;
}

inline uint16_t peekTakeBits(unsigned n)
{
    uint16_t x = n == 0 ? 0 : (uint16_t)(bitWindow >> (16 - n));
    dropBits(n);
    return x;
}

#endif
