/* Decompression: the output sink, the password key stream, the stored copy,
 * the bit input, the Huffman tables and the decoder.
 * State: the code tables (about 13.7 KB), the bit input (a few words and a
 * block of input the build chooses, 256 bytes on DOS, see decode/internal.h),
 * the key stream cursor. The stored copy's chunk is workBuffer (run/run.h),
 * and so is the decoder's window, or, where the build chooses a linear one
 * (decodewindow.h; the host), a buffer of the decoder's own of five
 * windows and a match, which leaves workBuffer holding what the window
 * would.
 */
#ifndef QEZ_DECODE_H
#define QEZ_DECODE_H

#include "platform/clib.h"
#include "format/qez.h"
#include <bitword.h>

enum {
    SYMBOL_TABLE_BITS = 12,
    SMALL_TABLE_BITS = 8,
    TREE_NODES = 2 * SYMBOL_COUNT - 1
};

/* --- Output sink and key stream ------------------------------------------ */
void outputWrite(const uint8_t* bytes, uint16_t count);
void garbleRestart(void);
uint8_t garbleNextKey(void);
void copyStored(void);

/* --- Bit input (its operations are inline, in decode/internal.h) ----------- */
void startBitInput(void);

/* --- Huffman tables -------------------------------------------------------- */
extern uint8_t smallLengths[LENGTH_CODE_COUNT];
extern uint16_t smallTable[1 << SMALL_TABLE_BITS];
extern uint8_t symbolLengths[SYMBOL_COUNT];
extern uint16_t symbolTable[1 << SYMBOL_TABLE_BITS];
extern uint16_t treeZero[TREE_NODES];
extern uint16_t treeOne[TREE_NODES];

/* An entry of a table or a tree array: a value (a symbol, or a tree node at
 * or above the code's symbol count) over the length of a symbol's code.
 * Tables are built only from complete codes, so that no code hangs below
 * another's entry: the length in a symbol's entry is always its own. The
 * length's field is CODE_LENGTH_BITS wide, as the build chooses
 * (bitword.h). */
inline uint16_t codeValue(uint16_t entry) { return (uint16_t)(entry >> CODE_LENGTH_BITS); }
inline unsigned codeLength(uint16_t entry) { return entry & ((1u << CODE_LENGTH_BITS) - 1); }
inline uint16_t codeEntry(uint16_t value, unsigned length)
{
    return (uint16_t)(value << CODE_LENGTH_BITS | length);
}

/* The small codes' lengths: the length code (zero runs after the third,
 * zeroRunAfter LENGTH_CODE_ZERO_RUN_AFTER) or the position code
 * (NO_ZERO_RUN). */
void readSmallLengths(uint16_t n, unsigned countBits, int zeroRunAfter);
void readSymbolLengths(void);

/* --- Decoder ---------------------------------------------------------------- */
void startDecoder(void);
void decodeEntry(void);

#endif
