/* Huffman tables: the three prefix codes of a block header, read as lists of
 * code lengths and turned into direct tables (8 or 12 index bits) with a
 * binary tree below them for longer codes. Owns the length arrays, the two
 * tables and the shared tree arrays (about 13.7 KB in all). While a list
 * is read, the table it rebuilds holds the used symbols' entries; the
 * builder sorts them into treeOne below the code's symbol count, where no
 * node of it lies. */
#include "decode/internal.h"

uint8_t smallLengths[LENGTH_CODE_COUNT];
uint16_t smallTable[1 << SMALL_TABLE_BITS];
uint8_t symbolLengths[SYMBOL_COUNT];
uint16_t symbolTable[1 << SYMBOL_TABLE_BITS];
uint16_t treeZero[TREE_NODES];
uint16_t treeOne[TREE_NODES];

/* Node numbers start at the symbol count; a small code never needs more
 * than 8 nodes per symbol, so its nodes stay below the symbol code's. */
QEZ_STATIC_ASSERT(LENGTH_CODE_COUNT + LENGTH_CODE_COUNT * (MAX_CODE_LENGTH - SMALL_TABLE_BITS)
                      <= SYMBOL_COUNT,
                  "small-code tree nodes must not reach the symbol code's nodes");
QEZ_STATIC_ASSERT(TREE_NODES <= (0xFFFF >> CODE_LENGTH_BITS), "node numbers fit an entry beside a length");
QEZ_STATIC_ASSERT(MAX_CODE_LENGTH < (1 << CODE_LENGTH_BITS), "code lengths fit an entry");
QEZ_STATIC_ASSERT(POSITION_CODE_COUNT <= LENGTH_CODE_COUNT, "smallLengths holds both small codes");

void fillCodeTable(uint16_t n, const uint16_t* used, const LengthCounts count,
                   unsigned b, uint16_t* table, unsigned size)
{
    /* The codes, top-aligned in 16 bits, must cover exactly 2^16: a list
     * short of that (or with no used symbol) leaves entries stale or
     * unfilled, and one past it (over-full) has codes that overlap, which a
     * sum taken in 16 bits would not see once it wraps. The sum grows with
     * every length, so an over-full list never ends at exactly 2^16.
     * Meanwhile first[len] becomes where the symbols of length len begin in
     * the code order, by length and within one length by symbol. */
    uint16_t first[MAX_CODE_LENGTH + 1];
    uint32_t codeSpace = 0;
    uint16_t placed = 0;
    for (unsigned len = 1; len <= MAX_CODE_LENGTH; len++) {
        first[len] = placed;
        placed = (uint16_t)(placed + count[len]);
        codeSpace += (uint32_t)count[len] << (16 - len);
    }
    if (codeSpace != 0x10000UL)
        reportBadData();  /* not a complete code */

    /* The symbols' entries in code order: each goes where its length's
     * symbols begin, plus its rank among them. They go to the tree array's
     * first n entries, which are never nodes of this code (node numbers
     * start at n) and hold no node of a code still to be used: the small
     * codes' nodes lie below the symbol code's, and the symbol code is
     * built when the length code is no longer used. */
    uint16_t* order = treeOne;
    for (unsigned k = 0; k < 2u * placed; k += 2) {
        uint16_t e = used[k];
        order[first[codeLength(e)] + codeValue(used[k + 1])] = e;
    }

    /* The codes of at most b bits fill the table from its start, each one
     * run of 2^(b - len) entries, in code order: runs of one length are
     * equally long, and come one after the other. */
    unsigned at = 0;
    unsigned k = 0;
    for (; k < first[b + 1]; k++) {
        unsigned weight = 1u << (b - codeLength(order[k]));
        if (at + weight > size)
            reportBadData();  /* the code runs past the table */
        fillEntries(table + at, order[k], weight);
        at += weight;
    }

    /* The rest of the table: the entries under which the longer codes hang,
     * the first of them at the code that follows the short ones. A code
     * of len bits walks from its entry down the len - b bits below the
     * table's, taking a new node wherever none hangs yet. */
    fillEntries(table + at, 0, size - at);
    unsigned jut = 16 - b;
    uint16_t code = (uint16_t)(at << jut);
    uint16_t nextNode = n;
    for (; k < placed; k++) {
        unsigned step = 1u << (16 - codeLength(order[k]));   /* one code, top-aligned */
        uint16_t* slot = &table[code >> jut];
        for (unsigned bit = 1u << (15 - b); bit >= step; bit >>= 1) {
            /* A node's number is never 0: node numbers start at n. */
            if (codeValue(*slot) == 0) {
                if (nextNode >= TREE_NODES)
                    reportBadData();  /* more nodes than the arrays hold */
                treeZero[nextNode] = 0;
                treeOne[nextNode] = 0;
                *slot = codeEntry(nextNode++, 0);
            }
            uint16_t node = codeValue(*slot);
            slot = (code & bit) ? &treeOne[node] : &treeZero[node];
        }
        *slot = order[k];
        code = (uint16_t)(code + step);
    }
}

/* With a wide accumulator the readers refill once per length read, for the
 * most that one length can take, and then drop bits without a check; with
 * a narrow one every drop refills. */
static inline void holdBits(BitInput& in, unsigned n)
{
    if (WIDE_BIT_INPUT)
        ensureBits(in, n);
}

static inline void dropBits(BitInput& in, unsigned n)
{
    if (WIDE_BIT_INPUT)
        consumeBits(in, n);
    else
        skipBits(in, n);
}

/* The next n bits, 1 <= n <= 16, dropped. */
static inline unsigned getBits(BitInput& in, unsigned n)
{
    unsigned x = peekBits(in, n);
    dropBits(in, n);
    return x;
}

/* After the last drop: at least 16 bits held again, and the bits consumed
 * past the data's end checked, as after every skipBits. */
static inline void endDrops(BitInput& in)
{
    if (WIDE_BIT_INPUT)
        skipBits(in, 0);
}

/* The most bits one small-code length takes (20: 17 bits) with the zero
 * run field behind it, and one length code symbol with its run field. */
enum { SMALL_LENGTH_BITS = 17 + 2, LENGTH_SYMBOL_BITS = MAX_CODE_LENGTH + 9 };

/* A list's count, in countBits bits, with the n lengths set to 0: what
 * is not read as a length (the zero runs and the tail) is 0. A count of 0
 * sends one code of no bits, the symbol in the next countBits bits, which
 * every lookup in table (size entries) then yields. */
static uint16_t readListCount(BitInput& in, unsigned countBits, uint8_t* lengths, uint16_t n,
                              uint16_t* table, unsigned size)
{
    memset(lengths, 0, n);
    uint16_t count = takeBits(in, countBits);
    if (count == 0) {
        uint16_t c = takeBits(in, countBits);
        if (c >= n)
            reportBadData();
        fillEntries(table, codeEntry(c, 0), size);
    } else if (count > n) {
        reportBadData();
    }
    return count;
}

void readSmallLengths(uint16_t n, unsigned countBits, int zeroRunAfter)
{
    BitInput in = bitInput;   /* a local copy stays in registers */
    uint16_t count = readListCount(in, countBits, smallLengths, n, smallTable,
                                   1u << SMALL_TABLE_BITS);
    if (count == 0) {
        bitInput = in;
        return;
    }

    /* The used symbols' entries and ranks go to the table, which is
     * rebuilt from them (fillCodeTable); a length 0 is written there too,
     * but not kept. */
    LengthCounts lengthCount = {0};
    uint16_t* used = smallTable;
    unsigned u = 0;
    uint16_t i = 0;
    while (i < count) {
        /* 0 to 6 in three bits; 7 and up as three 1 bits, one more 1 bit
         * per step, and a closing 0 bit. */
        holdBits(in, SMALL_LENGTH_BITS);
        uint16_t window = bitWindow(in);
        unsigned c = window >> 13;
        if (c == 7) {
            unsigned mask = 1u << 12;
            while (window & mask) {
                mask >>= 1;
                c++;
            }
        }
        dropBits(in, c < 7 ? 3 : c - 3);
        if (c > MAX_CODE_LENGTH)
            reportBadData();
        smallLengths[i] = (uint8_t)c;
        used[u] = codeEntry(i, c);
        used[u + 1] = codeEntry(lengthCount[c]++, 0);
        u += c != 0 ? 2 : 0;
        i++;
        if (i == zeroRunAfter) {
            /* The run follows that length whatever the count, and may
             * pass it (a count of 3 and a run of 3): the lengths it covers
             * are 0, as the rest are. One past the list's end is damage,
             * as a symbol-code zero run is (after the length code's third
             * of 19 lengths none can be). */
            i = (uint16_t)(i + getBits(in, 2));
            if (i > n)
                reportBadData();
        }
    }
    endDrops(in);
    bitInput = in;
    fillCodeTable(n, used, lengthCount, SMALL_TABLE_BITS, smallTable,
                  1u << SMALL_TABLE_BITS);
}

void readSymbolLengths(void)
{
    BitInput in = bitInput;   /* a local copy stays in registers */
    uint16_t count = readListCount(in, 9, symbolLengths, SYMBOL_COUNT, symbolTable,
                                   1u << SYMBOL_TABLE_BITS);
    if (count == 0) {
        bitInput = in;
        return;
    }

    /* The lengths are counted as they come; a length code's symbol c >= 3
     * stands for c - 2, at most MAX_CODE_LENGTH. Zero runs only advance
     * over the zeros already there. The used symbols' entries and ranks go
     * to the table, which is rebuilt from them (fillCodeTable). */
    LengthCounts lengthCount = {0};
    uint16_t* used = symbolTable;
    unsigned u = 0;
    uint16_t i = 0;
    while (i < count) {
        holdBits(in, LENGTH_SYMBOL_BITS);
        uint16_t e = lookupEntry(in, smallTable, SMALL_TABLE_BITS, LENGTH_CODE_COUNT);
        dropBits(in, codeLength(e));
        uint16_t c = codeValue(e);
        if (c <= 2) {
            unsigned z = c == 0 ? 1 : c == 1 ? getBits(in, 4) + 3u : getBits(in, 9) + 20u;
            if (i + z > SYMBOL_COUNT)
                reportBadData();  /* a zero run past the last symbol */
            i = (uint16_t)(i + z);
        } else {
            unsigned len = c - 2u;
            symbolLengths[i] = (uint8_t)len;
            used[u] = codeEntry(i, len);
            used[u + 1] = codeEntry(lengthCount[len]++, 0);
            u += 2;
            i++;
        }
    }
    endDrops(in);
    bitInput = in;
    fillCodeTable(SYMBOL_COUNT, used, lengthCount, SYMBOL_TABLE_BITS, symbolTable,
                  1u << SYMBOL_TABLE_BITS);
}
