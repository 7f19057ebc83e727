/* What the host build chooses for the bit input: a 64-bit accumulator,
 * refilled with one load of 8 bytes, and a 4 KB block of input. */
#ifndef QEZ_BITWORD_H
#define QEZ_BITWORD_H

#include <stdint.h>

typedef uint64_t BitWord;
enum { BIT_INPUT_BLOCK = 4096 };
/* The decoder's hot operations are inlined everywhere. */
#define BITWORD_INLINE inline __attribute__((always_inline))

/* The 8 bytes at p as a big-endian number (one load and a byte swap where
 * the compiler sees it). */
inline __attribute__((always_inline)) BitWord loadBitWord(const uint8_t* p)
{
    BitWord w = 0;
    for (unsigned i = 0; i < sizeof(BitWord); i++)
        w = w << 8 | p[i];
    return w;
}

#endif
