/* What the DOS build chooses for the bit input: a 32-bit accumulator (a
 * 386 register), loaded as one word and turned around (three rotations on a
 * 386), a 256-byte block of input, since the data segment has little room,
 * how hard its operations are inlined, the width of a table entry's
 * length field, and how a code table fills a run of equal entries. */
#ifndef QEZ_BITWORD_H
#define QEZ_BITWORD_H

#include <stdint.h>

typedef uint32_t BitWord;
enum { BIT_INPUT_BLOCK = 256 };
/* The decoder's hot operations are inlined where the compiler finds it
 * worth the bytes: forced everywhere, they cost more than 1.7 KB of a
 * module that must stay small, for a few per cent of its speed. Those run
 * once for every symbol (the symbol's decoding and its table entry's
 * check for a tree node) are forced all the same: left to the compiler,
 * they become a call for every symbol, with the bit input kept in memory
 * for it, and the module decodes about 17% slower, for 64 bytes. */
#define BITWORD_INLINE inline
#define BITWORD_HOT_INLINE inline __attribute__((always_inline))

/* A code table entry's length field: 5 bits, enough for 16. */
enum { CODE_LENGTH_BITS = 5 };

/* The 4 bytes at p as a big-endian number. */
inline BitWord loadBitWord(const uint8_t* p)
{
    BitWord w;
    __builtin_memcpy(&w, p, sizeof w);
    return __builtin_bswap32(w);
}

/* Sets the n entries at p to e, n < 65,536: one string store (ES = DS,
 * the direction flag clear, as everywhere in the module). */
inline void fillEntries(uint16_t* p, uint16_t e, unsigned n)
{
    __asm__ volatile("rep stosw" : "+D"(p), "+c"(n) : "a"(e) : "memory");
}

#endif
