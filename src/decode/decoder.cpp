/* The decoder: LZ77 over a 26,624-byte window whose literals, match lengths
 * and positions come Huffman-coded in blocks. The window is workBuffer and
 * also the output buffer: each time it fills it goes whole to outputWrite. */
#include "decode/internal.h"
#include "archive/archive.h"
#include "entries/entries.h"

enum {
    MATCH_BASE = 253,            /* symbol 256 is a match of 3 bytes */
    MAX_POSITION = WINDOW_SIZE - 1
};

/* Symbols left in the current block; 0 means a block header comes first.
 * A header count of 0 stands for 65,536: the decrement wraps. */
static uint16_t blockSymbolsLeft;

QEZ_STATIC_ASSERT(SYMBOL_COUNT == 256 + 254, "256 literals and match lengths 3 to 256");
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

static void flushWindow(int32_t bytesDone)
{
    showProgress(bytesDone);
    outputWrite(workBuffer, WINDOW_SIZE);
}

/* Entry assumptions: runningCrc is preset and garbleRestart has been
 * called; the current header is a compressed entry's. */
void decodeEntry(void)
{
    startDecoder();
    uint16_t windowPos = 0;
    int32_t bytesDone = 0;
    int32_t originalSize = (int32_t)header.originalSize;
    uint8_t* window = workBuffer;
    showProgress(0);

    while (bytesDone < originalSize) {
        uint16_t c = decodeSymbol();
        if (c < 256) {
            window[windowPos++] = (uint8_t)c;
            bytesDone++;
            if (windowPos == WINDOW_SIZE) {
                windowPos = 0;
                flushWindow(bytesDone);
            }
            continue;
        }
        unsigned len = c - MATCH_BASE;
        bytesDone += (int32_t)len;
        uint16_t position = decodePosition();
        /* The source must never leave the window. */
        if (position > MAX_POSITION)
            reportBadData();
        int src = (int)windowPos - position - 1;
        if (src < 0)
            src += WINDOW_SIZE;
        if (windowPos + len < WINDOW_SIZE && src + len < WINDOW_SIZE) {
            /* Neither end wraps: a plain forward copy, byte after byte, so
             * that a match overlapping its own output repeats it. */
            uint8_t* to = window + windowPos;
            const uint8_t* from = window + src;
            for (unsigned j = 0; j < len; j++)
                to[j] = from[j];
            windowPos = (uint16_t)(windowPos + len);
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
    }
    if (windowPos != 0)
        outputWrite(workBuffer, windowPos);
}
