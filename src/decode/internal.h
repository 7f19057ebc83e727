/* Decompression internals shared by the bit input, the Huffman tables and
 * the decoder: the bit input's state and its inline operations, the code
 * lookup, and the one verdict on damaged data. Not for other subsystems. */
#ifndef QEZ_DECODE_INTERNAL_H
#define QEZ_DECODE_INTERNAL_H

#include "decode/decode.h"
#include "archive/archive.h"
#include "run/run.h"

/* --- Bit input --------------------------------------------------------------
 * The stream's next bits sit at the top of an accumulator whose width the
 * build chooses (BitWord: 64 bits on the host, 32 on DOS); the first bit is
 * the word's top bit, and bitWindow() is its top 16 bits.
 *
 *   bits       the next count bits of the stream, left-aligned. Below them
 *              the word holds 0 bits or the stream's own bits that follow,
 *              so that a refill may OR whole bytes in again.
 *   count      valid bits in bits: at least 16 after every operation but
 *              consumeBits, at most BITWORD_BITS - 1.
 *   next, end  the untaken bytes of inBuffer, a block of the entry's data
 *              already unscrambled (the key stream still gives each data
 *              byte its own key byte, in order).
 *   zeroBytes  zero bytes supplied after the data ran out.
 *
 * A refill takes whole bytes: one load of a word while inBuffer holds that
 * many, otherwise byte by byte. The input never reads past the entry's data:
 * it supplies 0 bits there and uses no key byte for them. Consuming more than
 * 16 of those bits means damage (bitsPastEnd). The check runs at every
 * refill that may supply zero bytes (refillBitsSlow) and so after every
 * skipBits there. Those that consume without it make it before anything
 * they did can be seen: the decoder's hot loop at a flush and at a block's
 * end, the code-length readers of a wide accumulator at each list's end.
 *
 * compressedSize counts the data bytes not yet read into inBuffer. A reader
 * of single bytes, 16 bits ahead, would have read fewer of them: what it
 * would show is byteReaderUnread(), used for the progress report, and
 * stopBitInput leaves archiveStream where that reader would have left it. */

/* The operations of the hot loop are inlined as the build chooses
 * (BITWORD_INLINE of bitword.h): forced where speed comes first, left to
 * the compiler where every copy costs bytes. Those run for every symbol
 * (DECODE_HOT_INLINE, BITWORD_HOT_INLINE) may be forced where the others
 * are not. */
#define DECODE_INLINE BITWORD_INLINE
#define DECODE_HOT_INLINE BITWORD_HOT_INLINE

enum {
    BITWORD_BITS = 8 * sizeof(BitWord),
    REFILL_BITS = BITWORD_BITS - 8,      /* bits a refill guarantees */
    IN_BUFFER_SIZE = BIT_INPUT_BLOCK
};

struct BitInput {
    BitWord bits;
    unsigned count;
    const uint8_t* next;
    const uint8_t* end;
    unsigned zeroBytes;
};

extern BitInput bitInput;               /* the entry's bit input between calls */
extern uint8_t inBuffer[IN_BUFFER_SIZE];

/* Ends the run on damaged data: "Bad file data", or for a garbled entry
 * after a pause of 5 seconds "Bad file data or bad password". */
[[noreturn]] void reportBadData(void);

/* Refills as refillBits does, and byte by byte near the data's end and past
 * it, reading the next block of data into inBuffer when it runs short;
 * checks the bits consumed past the data first. The state goes by value, so
 * that the hot loop's copy can stay in registers. */
BitInput refillBitsSlow(BitInput in);

/* The data bytes not yet read as a reader of single bytes would count them. */
uint32_t byteReaderUnread(BitInput in);

/* Leaves archiveStream right behind the last data byte that a reader of
 * single bytes would have read, and compressedSize as it would show it. */
void stopBitInput(void);

/* Fills the accumulator to at least REFILL_BITS bits. */
DECODE_INLINE void refillBits(BitInput& in)
{
    if (in.end - in.next >= (int)sizeof(BitWord)) {
        in.bits |= loadBitWord(in.next) >> in.count;
        in.next += (BITWORD_BITS - 1 - in.count) >> 3;
        in.count |= REFILL_BITS;
    } else {
        in = refillBitsSlow(in);
    }
}

/* Refills when fewer than n bits are left, n <= REFILL_BITS. */
DECODE_INLINE void ensureBits(BitInput& in, unsigned n)
{
    if (in.count < n)
        refillBits(in);
}

/* Drops n bits without a refill. Entry assumptions: n <= in.count. */
DECODE_INLINE void consumeBits(BitInput& in, unsigned n)
{
    in.bits <<= n;
    in.count -= n;
}

/* The next 16 bits of the stream, the first one in bit 15. */
DECODE_INLINE uint16_t bitWindow(const BitInput& in)
{
    return (uint16_t)(in.bits >> (BITWORD_BITS - 16));
}

/* The next n bits as a number, 1 <= n <= 16, without dropping them. */
DECODE_INLINE unsigned peekBits(const BitInput& in, unsigned n)
{
    return (unsigned)(in.bits >> (BITWORD_BITS - n));
}

/* Bits consumed past the entry's data. */
inline int bitsPastEnd(const BitInput& in)
{
    return 8 * (int)in.zeroBytes - (int)in.count;
}

inline void checkPastEnd(const BitInput& in)
{
    if (in.zeroBytes != 0 && bitsPastEnd(in) > 16)
        reportBadData();
}

/* A wide accumulator (64 bits) holds two of the longest codes after a
 * refill; a narrow one (32 bits) does not. */
static const bool WIDE_BIT_INPUT = REFILL_BITS >= 2 * MAX_CODE_LENGTH;

/* Drops the next n bits, 0 <= n <= 20, and refills. Off the hot loop: with
 * a narrow accumulator the refill is the out-of-line one, with a wide one
 * only near and past the data's end. */
inline void skipBits(BitInput& in, unsigned n)
{
    if (n > in.count) {   /* only above 16 bits */
        n -= in.count;
        consumeBits(in, in.count);
        in = refillBitsSlow(in);
    }
    consumeBits(in, n);
    if (WIDE_BIT_INPUT && in.zeroBytes == 0) {
        if (in.count < 16)
            refillBits(in);
    } else if (in.count < 16 || in.zeroBytes != 0) {
        in = refillBitsSlow(in);
    }
}

/* Returns the next n bits as a number, the first bit most significant, and
 * drops them; n = 0 returns 0 and drops nothing. */
inline uint16_t takeBits(BitInput& in, unsigned n)
{
    uint16_t x = n == 0 ? 0 : (uint16_t)peekBits(in, n);
    skipBits(in, n);
    return x;
}

/* --- Table building ---------------------------------------------------------- */
/* The symbols of each code length; count[0] is not used. */
typedef uint16_t LengthCounts[MAX_CODE_LENGTH + 1];

/* Builds table (2^tableBits entries, tableSize) and the tree nodes below it
 * for the code of n symbols whose lengths, each 1 to MAX_CODE_LENGTH for
 * the used symbols, the readers have counted: count[len] of them have
 * length len. used holds, for each used symbol in symbol order, two words:
 * its entry (codeEntry of the symbol and its length) and its rank among
 * the symbols of that length (0 for the first) as the value of an entry,
 * so that a table holding the list holds only entries the decoder may
 * read. A list that is not a complete code ends the run. The entries are
 * sorted in treeOne's first n entries, where used must not lie. Entry
 * assumptions: every value already in table, treeZero and treeOne is
 * below TREE_NODES. */
void fillCodeTable(uint16_t n, const uint16_t* used, const LengthCounts count,
                   unsigned tableBits, uint16_t* table, unsigned tableSize);
/* --- Code lookup --------------------------------------------------------------
 * An entry of a code table or of the tree arrays holds a value (a symbol
 * below the code's symbol count, or a tree node at or above it) and, for a
 * symbol, the length of its code. */

/* Walks the tree below entry e, whose value is a node, on the bits below
 * the first b; a sound tree ends within 16 - b steps, and a stale or damaged
 * one, which may even hold a cycle, ends the run there. */
inline uint16_t walkTree(uint16_t e, unsigned b, uint16_t n, uint16_t window)
{
    unsigned mask = 1u << (15 - b);
    do {
        if (mask == 0)
            reportBadData();
        e = (window & mask) ? treeOne[codeValue(e)] : treeZero[codeValue(e)];
        mask >>= 1;
    } while (codeValue(e) >= n);
    return e;
}

/* The entry of the code whose bits come next, from e, the table's entry for
 * them: e itself, or at most 16 - b tree steps below it. Consumes nothing.
 * Entry assumptions: every value in the table and the tree arrays is below
 * TREE_NODES. */
DECODE_HOT_INLINE uint16_t resolveEntry(const BitInput& in, uint16_t e, unsigned b, uint16_t n)
{
    if (e >= codeEntry(n, 0))   /* a node: its value is n or more */
        e = walkTree(e, b, n, bitWindow(in));
    return e;
}

/* The entry of the code whose bits come next: a table lookup, then the
 * tree below it. Consumes nothing. */
DECODE_INLINE uint16_t lookupEntry(const BitInput& in, const uint16_t* table, unsigned b, uint16_t n)
{
    return resolveEntry(in, table[peekBits(in, b)], b, n);
}

/* Reads one code: its symbol, with its bits consumed. */
inline uint16_t readCode(BitInput& in, const uint16_t* table, unsigned b, uint16_t n)
{
    uint16_t e = lookupEntry(in, table, b, n);
    skipBits(in, codeLength(e));
    return codeValue(e);
}

#endif
