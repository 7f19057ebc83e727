/* What the host build chooses for the bit input: a 64-bit accumulator,
 * refilled with one load of 8 bytes, and a 4 KB block of input. */
#ifndef QEZ_BITWORD_H
#define QEZ_BITWORD_H

#include <stdint.h>

typedef uint64_t BitWord;
enum { BIT_INPUT_BLOCK = 4096 };

#endif
