/* Huffman tables: the three prefix codes of a block header, read as lists of
 * code lengths and turned into direct tables (8 or 12 index bits) with a
 * binary tree below them for longer codes. Owns the length arrays, the two
 * tables and the shared tree arrays (about 13.7 KB in all). */
#include "decode/internal.h"
#include "archive/archive.h"
#include "run/run.h"
#include "platform/platform.h"

uint8_t smallLengths[LENGTH_CODE_COUNT];
uint16_t smallTable[1 << SMALL_TABLE_BITS];
uint8_t symbolLengths[SYMBOL_COUNT];
uint16_t symbolTable[1 << SYMBOL_TABLE_BITS];
uint16_t treeZero[TREE_NODES];
uint16_t treeOne[TREE_NODES];

/* The table fills a word at a time, two words per step with a wide word. */
enum {
    ENTRIES_PER_WORD = sizeof(BitWord) / sizeof(uint16_t),
    FILL_STEP = ENTRIES_PER_WORD >= 4 ? 2 * ENTRIES_PER_WORD : ENTRIES_PER_WORD
};

/* Node numbers start at the symbol count; a small code never needs more
 * than 8 nodes per symbol, so its nodes stay below the symbol code's. */
QEZ_STATIC_ASSERT(LENGTH_CODE_COUNT + LENGTH_CODE_COUNT * (MAX_CODE_LENGTH - SMALL_TABLE_BITS)
                      <= SYMBOL_COUNT,
                  "small-code tree nodes must not reach the symbol code's nodes");
QEZ_STATIC_ASSERT(TREE_NODES <= (0xFFFF >> CODE_LENGTH_BITS), "node numbers fit an entry beside a length");
QEZ_STATIC_ASSERT(MAX_CODE_LENGTH < (1 << CODE_LENGTH_BITS), "code lengths fit an entry");
QEZ_STATIC_ASSERT(POSITION_CODE_COUNT <= LENGTH_CODE_COUNT, "smallLengths holds both small codes");

void reportBadData(void)
{
    if (header.garbled) {
        waitSeconds(5);
        reportFatal(MSG_BAD_DATA_OR_PASSWORD);
    }
    reportFatal(MSG_BAD_DATA);
}

void fillCodeTable(uint16_t n, const uint8_t* lengths, const LengthCounts count,
                          unsigned b, uint16_t* table, unsigned size)
{
    uint16_t start[MAX_CODE_LENGTH + 1];
    uint16_t weight[MAX_CODE_LENGTH + 1];

    /* The codes, top-aligned in 16 bits, must cover exactly 2^16: a list
     * short of that (or with no used symbol) leaves entries stale or
     * unfilled, and one past it (over-full) has codes that overlap, which a
     * sum taken in 16 bits would not see once it wraps. The sum grows with
     * every length, so an over-full list never ends at exactly 2^16. */
    uint32_t codeSpace = 0;
    for (unsigned len = 1; len <= MAX_CODE_LENGTH; len++) {
        start[len] = (uint16_t)codeSpace;
        codeSpace += (uint32_t)count[len] << (16 - len);
    }
    if (codeSpace != 0x10000UL)
        reportBadData();  /* not a complete code */

    /* As symbols are placed in order, start[len] is the next code of length
     * len, top-aligned in 16 bits, or for len <= b the table index it fills
     * first (shifted right by jut, the 16 - b bits the table does not see);
     * weight[len] is what one code adds to it: table entries, or code steps. */
    unsigned jut = 16 - b;
    for (unsigned len = 1; len <= b; len++) {
        start[len] = (uint16_t)(start[len] >> jut);
        weight[len] = (uint16_t)(1u << (b - len));
    }
    for (unsigned len = b + 1; len <= MAX_CODE_LENGTH; len++)
        weight[len] = (uint16_t)(1u << (16 - len));

    /* The entries under which the longer codes hang. */
    unsigned i = (unsigned)(start[b + 1] >> jut);
    if (i != 0)
        for (; i < size; i++)
            table[i] = 0;

    uint16_t nextNode = n;
    unsigned bit = 1u << (15 - b);
    for (uint16_t s = 0; s < n; s++) {
        unsigned len = lengths[s];
        if (len == 0)
            continue;
        uint16_t k = start[len];
        uint16_t end = (uint16_t)(k + weight[len]);
        uint16_t symbol = codeEntry(s, len);
        if (len <= b) {
            if (end > size)
                reportBadData();  /* the code runs past the table */
            BitWord pattern = (BitWord)symbol * (BitWord)0x0001000100010001ULL;
            if (weight[len] >= FILL_STEP) {
                /* k is a multiple of the weight: whole steps. */
                for (unsigned j = k; j < end; j += FILL_STEP)
                    for (unsigned w = 0; w < FILL_STEP; w += ENTRIES_PER_WORD)
                        memcpy(&table[j + w], &pattern, sizeof pattern);
            } else if (FILL_STEP > ENTRIES_PER_WORD && weight[len] == ENTRIES_PER_WORD) {
                memcpy(&table[k], &pattern, sizeof pattern);
            } else {
                for (unsigned j = k; j < end; j++)
                    table[j] = symbol;
            }
        } else {
            /* A node's number is never 0: node numbers start at n. */
            uint16_t* entry = &table[k >> jut];
            for (unsigned step = len - b; step > 0; step--) {
                if (codeValue(*entry) == 0) {
                    if (nextNode >= TREE_NODES)
                        reportBadData();  /* over-full: more nodes than the arrays hold */
                    treeZero[nextNode] = 0;
                    treeOne[nextNode] = 0;
                    *entry = codeEntry(nextNode++, 0);
                }
                uint16_t node = codeValue(*entry);
                entry = (k & bit) ? &treeOne[node] : &treeZero[node];
                k = (uint16_t)(k << 1);
            }
            *entry = symbol;
        }
        start[len] = end;
    }
}

void readSmallLengths(uint16_t n, unsigned countBits, int zeroRunAfter)
{
    BitInput in = bitInput;   /* a local copy stays in registers */
    uint16_t count = takeBits(in, countBits);
    if (count == 0) {
        /* One code of no bits: every lookup yields c. */
        uint16_t c = takeBits(in, countBits);
        if (c >= n)
            reportBadData();
        memset(smallLengths, 0, n);
        for (unsigned j = 0; j < (1u << SMALL_TABLE_BITS); j++)
            smallTable[j] = codeEntry(c, 0);
        bitInput = in;
        return;
    }
    if (count > n)
        reportBadData();

    LengthCounts lengthCount = {0};
    uint16_t used = 0;
    uint16_t i = 0;
    while (i < count) {
        /* 0 to 6 in three bits; 7 and up as three 1 bits, one more 1 bit
         * per step, and a closing 0 bit. */
        uint16_t window = bitWindow(in);
        unsigned c = window >> 13;
        if (c == 7) {
            unsigned mask = 1u << 12;
            while (window & mask) {
                mask >>= 1;
                c++;
            }
        }
        skipBits(in, c < 7 ? 3 : c - 3);
        if (c > MAX_CODE_LENGTH)
            reportBadData();
        smallLengths[i++] = (uint8_t)c;
        lengthCount[c]++;
        used++;
        if (i == zeroRunAfter) {
            for (unsigned z = takeBits(in, 2); z > 0 && i < n; z--)
                smallLengths[i++] = 0;
        }
    }
    for (; i < n; i++)
        smallLengths[i] = 0;
    /* Besides the zeros read as lengths, the n - used lengths not read
     * (the zero runs and the tail) are zeros. */
    lengthCount[0] = (uint16_t)(n - used + lengthCount[0]);
    bitInput = in;
    fillCodeTable(n, smallLengths, lengthCount, SMALL_TABLE_BITS, smallTable,
                  1u << SMALL_TABLE_BITS);
}

void readSymbolLengths(void)
{
    BitInput in = bitInput;   /* a local copy stays in registers */
    uint16_t count = takeBits(in, 9);
    if (count == 0) {
        uint16_t c = takeBits(in, 9);
        if (c >= SYMBOL_COUNT)
            reportBadData();
        memset(symbolLengths, 0, SYMBOL_COUNT);
        for (unsigned j = 0; j < (1u << SYMBOL_TABLE_BITS); j++)
            symbolTable[j] = codeEntry(c, 0);
        bitInput = in;
        return;
    }
    if (count > SYMBOL_COUNT)
        reportBadData();

    /* The lengths are counted as they come; a length code's symbol c >= 3
     * stands for c - 2, at most MAX_CODE_LENGTH. */
    LengthCounts lengthCount = {0};
    uint16_t used = 0;
    uint16_t i = 0;
    while (i < count) {
        uint16_t c = readCode(in, smallTable, SMALL_TABLE_BITS, LENGTH_CODE_COUNT);
        if (c <= 2) {
            unsigned z = c == 0 ? 1 : c == 1 ? takeBits(in, 4) + 3u : takeBits(in, 9) + 20u;
            if (i + z > SYMBOL_COUNT)
                reportBadData();  /* a zero run past the last symbol */
            memset(symbolLengths + i, 0, z);
            i = (uint16_t)(i + z);
        } else {
            symbolLengths[i++] = (uint8_t)(c - 2);
            lengthCount[c - 2]++;
            used++;
        }
    }
    memset(symbolLengths + i, 0, SYMBOL_COUNT - i);
    lengthCount[0] = (uint16_t)(SYMBOL_COUNT - used);
    bitInput = in;
    fillCodeTable(SYMBOL_COUNT, symbolLengths, lengthCount, SYMBOL_TABLE_BITS, symbolTable,
                  1u << SYMBOL_TABLE_BITS);
}
