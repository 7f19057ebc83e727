/* What the DOS build chooses for the bit input: a 32-bit accumulator (a
 * 386 register) and a 256-byte block of input, since the data segment has
 * little room. */
#ifndef QEZ_BITWORD_H
#define QEZ_BITWORD_H

#include <stdint.h>

typedef uint32_t BitWord;
enum { BIT_INPUT_BLOCK = 256 };

#endif
