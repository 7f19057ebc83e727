/* The decoder: LZ77 over a 26,624-byte window whose literals, match lengths
 * and positions come Huffman-coded in blocks. The window is workBuffer and
 * also the output buffer: each time it fills it goes whole to outputWrite. */
#include "decode/internal.h"
#include "progress/progress.h"

/* Symbols left in the current block; 0 means a block header comes first.
 * A header count of 0 stands for 65,536: the decrement wraps. */
static uint16_t blockSymbolsLeft;

QEZ_STATIC_ASSERT(WINDOW_SIZE <= 0xFFFF, "window indices are 16-bit");

void startDecoder(void)
{
    blockSymbolsLeft = 0;
    startBitInput();
}

static void readBlockHeader(void)
{
    blockSymbolsLeft = takeBits(16);
    readSmallLengths(LENGTH_CODE_COUNT, 5, 3);
    readSymbolLengths();
    readSmallLengths(POSITION_CODE_COUNT, 5, -1);
}

uint16_t decodeSymbol(void)
{
    if (blockSymbolsLeft == 0)
        readBlockHeader();
    blockSymbolsLeft--;
    return lookupCode(symbolTable, SYMBOL_TABLE_BITS, SYMBOL_COUNT, symbolLengths);
}

uint16_t decodePosition(void)
{
    uint16_t p = lookupCode(smallTable, SMALL_TABLE_BITS, POSITION_CODE_COUNT, smallLengths);
    if (p == 0)
        return 0;
    return (uint16_t)((1u << (p - 1)) + takeBits(p - 1u));
}

/* The hot loop below keeps the bit input's state in locals: w is
 * bitWindow, left inBitsLeft, in inByte, zeros zeroBytes. They go back to the globals before
 * anything else reads the bits (a block header) and at the end. */

/* Drops n bits (n <= 16) from the local state, refilling byte by byte as
 * skipBits does. */
#define DROP_BITS(n)                                                        \
    do {                                                                    \
        unsigned n_ = (n);                                                  \
        if (n_ <= left) {                                                   \
            left -= n_;                                                     \
            w = ((w << n_) | (in >> left)) & 0xFFFFu;                       \
        } else {                                                            \
            w = (w << n_) & 0xFFFFu;                                        \
            do {                                                            \
                n_ -= left;                                                 \
                w |= (in << n_) & 0xFFFFu;                                  \
                in = nextDataByte();                                        \
                left = 8;                                                   \
            } while (left < n_);                                            \
            left -= n_;                                                     \
            w |= in >> left;                                                \
            zeros = zeroBytes;                                              \
        }                                                                   \
        if (zeros != 0 && 8 * (int)zeros - 16 - (int)left > 16)             \
            reportBadData();                                                \
    } while (0)

/* Walks the tree below a table entry v, at most 16 - b steps. */
#define WALK_TREE(v, n, b)                                                  \
    do {                                                                    \
        unsigned mask_ = 1u << (15 - (b));                                  \
        do {                                                                \
            if (mask_ == 0)                                                 \
                reportBadData();                                            \
            v = (w & mask_) ? treeOne[v] : treeZero[v];                     \
            mask_ >>= 1;                                                    \
        } while (v >= (n));                                                 \
    } while (0)

static void flushWindow(uint32_t bytesDone)
{
    showProgress((int32_t)bytesDone);
    outputWrite(workBuffer, WINDOW_SIZE);
}

/* Entry assumptions: runningCrc is preset and garbleRestart has been
 * called; the current header is a compressed entry's; the tables hold only
 * values below TREE_NODES. */
void decodeEntry(void)
{
    startDecoder();
    unsigned windowPos = 0;
    /* bytesDone is a signed count compared as such; it is added up
     * unsigned, so that a count wrapping past 2^31 is no overflow. */
    uint32_t bytesDone = 0;
    const int32_t originalSize = (int32_t)header.originalSize;
    uint8_t* const window = workBuffer;
    showProgress(0);

    while ((int32_t)bytesDone < originalSize) {
        if (blockSymbolsLeft == 0)
            readBlockHeader();
        unsigned w = bitWindow, left = inBitsLeft, in = inByte, zeros = zeroBytes;
        uint16_t symbolsLeft = blockSymbolsLeft;
        do {
            symbolsLeft--;
            unsigned c = symbolTable[w >> (16 - SYMBOL_TABLE_BITS)];
            if (c >= SYMBOL_COUNT)
                WALK_TREE(c, SYMBOL_COUNT, SYMBOL_TABLE_BITS);
            DROP_BITS(symbolLengths[c]);

            if (c < 256) {
                window[windowPos++] = (uint8_t)c;
                bytesDone++;
                if (windowPos == WINDOW_SIZE) {
                    windowPos = 0;
                    flushWindow(bytesDone);
                }
                continue;
            }

            /* A match: its whole length counts at once. */
            unsigned len = c - MATCH_BASE;
            bytesDone += len;
            unsigned p = smallTable[w >> (16 - SMALL_TABLE_BITS)];
            if (p >= POSITION_CODE_COUNT)
                WALK_TREE(p, POSITION_CODE_COUNT, SMALL_TABLE_BITS);
            DROP_BITS(smallLengths[p]);
            unsigned position = 0;
            if (p != 0) {
                unsigned extra = p - 1;
                position = (1u << extra) + (extra == 0 ? 0 : w >> (16 - extra));
                DROP_BITS(extra);
            }
            /* The source must never leave the window. */
            if (position > MAX_POSITION)
                reportBadData();
            int src = (int)windowPos - (int)position - 1;
            if (src < 0)
                src += WINDOW_SIZE;

            if (windowPos + len < WINDOW_SIZE && (unsigned)src + len < WINDOW_SIZE) {
                /* Neither end wraps. The copy runs forward, each byte read
                 * after the one before was written, so that a match which
                 * overlaps its own output repeats it. A source ahead of the
                 * destination (in the previous fill) is a forward move; one
                 * at least 8 bytes behind moves in blocks of 8 and 4;
                 * position 0 repeats one byte. */
                uint8_t* to = window + windowPos;
                const uint8_t* from = window + src;
                windowPos += len;
                if (from > to) {
                    memmove(to, from, len);
                } else if (position >= 7) {
                    for (; len >= 8; len -= 8, to += 8, from += 8)
                        memcpy(to, from, 8);
                    if (len >= 4) {
                        memcpy(to, from, 4);
                        len -= 4;
                        to += 4;
                        from += 4;
                    }
                    if (len > 0) to[0] = from[0];
                    if (len > 1) to[1] = from[1];
                    if (len > 2) to[2] = from[2];
                } else if (position == 0) {
                    memset(to, from[0], len);
                } else {
                    for (; len > 0; len--)
                        *to++ = *from++;
                }
                continue;
            }
            for (; len > 0; len--) {
                window[windowPos++] = window[src++];
                if (windowPos == WINDOW_SIZE) {
                    windowPos = 0;
                    flushWindow(bytesDone);
                }
                if (src >= WINDOW_SIZE)
                    src = 0;
            }
        } while (symbolsLeft != 0 && (int32_t)bytesDone < originalSize);
        bitWindow = (uint16_t)w;
        inBitsLeft = left;
        inByte = (uint8_t)in;
        blockSymbolsLeft = symbolsLeft;
    }
    stopBitInput();
    if (windowPos != 0)
        outputWrite(workBuffer, (uint16_t)windowPos);
}
