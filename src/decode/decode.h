/* Decompression: the output sink, the password key stream, the stored copy,
 * the bit input, the Huffman tables and the decoder.
 * State: the code tables (about 13.7 KB), the bit input (a few bytes and a
 * 256-byte block of input, see decode/internal.h), the key stream cursor.
 * The decoder's window and the stored copy's chunk are workBuffer
 * (run/run.h).
 */
#ifndef QEZ_DECODE_H
#define QEZ_DECODE_H

#include "platform/clib.h"
#include "format/qez.h"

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

/* --- Bit input ------------------------------------------------------------ */
extern uint16_t bitWindow;       /* the next 16 bits; bit 15 comes first */
void startBitInput(void);
void skipBits(unsigned n);
uint16_t takeBits(unsigned n);

/* --- Huffman tables -------------------------------------------------------- */
extern uint8_t smallLengths[LENGTH_CODE_COUNT];
extern uint16_t smallTable[1 << SMALL_TABLE_BITS];
extern uint8_t symbolLengths[SYMBOL_COUNT];
extern uint16_t symbolTable[1 << SYMBOL_TABLE_BITS];
extern uint16_t treeZero[TREE_NODES];
extern uint16_t treeOne[TREE_NODES];

void buildCodeTable(uint16_t n, const uint8_t* lengths, unsigned tableBits,
                    uint16_t* table, unsigned tableSize);
void readSmallLengths(uint16_t n, unsigned countBits, int special);
void readSymbolLengths(void);
uint16_t readCode(const uint16_t* table, unsigned tableBits, uint16_t n,
                  const uint8_t* lengths);

/* --- Decoder ---------------------------------------------------------------- */
void startDecoder(void);
uint16_t decodeSymbol(void);
uint16_t decodePosition(void);
void decodeEntry(void);

#endif
