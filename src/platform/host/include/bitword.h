/* What the host build chooses for the bit input: a 64-bit accumulator,
 * refilled with one load of 8 bytes, a 32 KB block of input, the width of
 * a table entry's length field, and how a code table fills a run of equal
 * entries. The block is larger than the archive stream's buffer (8 KB):
 * the C library reads what such a request asks beyond its buffer straight
 * from the file into the block, so that long data costs few system calls
 * and no copy through that buffer. */
#ifndef QEZ_BITWORD_H
#define QEZ_BITWORD_H

#include <stdint.h>

typedef uint64_t BitWord;
enum { BIT_INPUT_BLOCK = 32768 };
/* The decoder's hot operations are inlined everywhere, those run for
 * every symbol too. */
#define BITWORD_INLINE inline __attribute__((always_inline))
#define BITWORD_HOT_INLINE inline __attribute__((always_inline))

/* A code table entry's length field: 6 bits, as many as a shift of the
 * 64-bit word takes from its count, so that the word shifts by the entry
 * as it is, with no mask on the way from the table to the next lookup. */
enum { CODE_LENGTH_BITS = 6 };

/* The 8 bytes at p as a big-endian number: one load, turned around on a
 * little-endian machine. Written so, not as a loop over the bytes, since
 * only some optimisation levels see one load in such a loop. */
inline __attribute__((always_inline)) BitWord loadBitWord(const uint8_t* p)
{
    BitWord w;
    __builtin_memcpy(&w, p, sizeof w);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    w = __builtin_bswap64(w);
#endif
    return w;
}

/* Sets the n entries at p to e: eight at a time, in one 16-byte store
 * each, then the rest in at most three stores. In a code table the runs
 * of one length are equally long, so that the branches here go the same
 * way run after run. */
typedef uint16_t EntryVector __attribute__((vector_size(16)));

inline __attribute__((always_inline)) void fillEntries(uint16_t* p, uint16_t e, unsigned n)
{
    EntryVector wide = { e, e, e, e, e, e, e, e };
    unsigned j = 0;
    for (; j + 8 <= n; j += 8)
        __builtin_memcpy(p + j, &wide, sizeof wide);
    if (n & 4) {
        __builtin_memcpy(p + j, &wide, 8);
        j += 4;
    }
    if (n & 2) {
        __builtin_memcpy(p + j, &wide, 4);
        j += 2;
    }
    if (n & 1)
        p[j] = e;
}

#endif
