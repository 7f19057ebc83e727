/* The decoder: LZ77 over a 26,624-byte window whose literals, match lengths
 * and positions come Huffman-coded in blocks. The window is also the output
 * buffer: each time a window's worth has been decoded it goes whole to
 * outputWrite. The build chooses the window's form (decodewindow.h):
 * - round: workBuffer itself, refilled from its start after each write;
 * - linear: linearBuffer, the window's history followed by room for
 *   LINEAR_OUTPUT_WINDOWS windows and a match behind them. Sources never
 *   wrap, and a copy may write a few bytes past its end. When the room is
 *   used up, the last window moves down to the front. Linear index i stands
 *   for round index i % WINDOW_SIZE, so the two forms read the same bytes,
 *   even where a damaged stream reaches back before the entry's first byte
 *   (into workBuffer as the entry found it). */
#include "decode/internal.h"
#include "progress/progress.h"
#include "platform/platform.h"
#include <decodewindow.h>

/* Symbols left in the current block; 0 means a block header comes first.
 * A header count of 0 stands for 65,536: the decrement wraps. */
static uint16_t blockSymbolsLeft;

QEZ_STATIC_ASSERT(WINDOW_SIZE <= 0xFFFF, "window indices are 16-bit");

/* Wide copies write up to COPY_STEP - 1 bytes past a match. */
enum {
    COPY_STEP = 32,
    LINEAR_END = (1 + LINEAR_OUTPUT_WINDOWS) * WINDOW_SIZE,
    LINEAR_BUFFER_SIZE = LINEAR_OUTPUT_WINDOWS != 0 ? LINEAR_END + MAX_MATCH + COPY_STEP : 0
};
static const bool LINEAR_OUTPUT = LINEAR_OUTPUT_WINDOWS != 0;
static uint8_t linearBuffer[LINEAR_BUFFER_SIZE];

/* In the linear form: the lowest index of linearBuffer that holds a byte
 * of the round window; below it the history is still in workBuffer. */
static unsigned historyStart;

void startDecoder(void)
{
    blockSymbolsLeft = 0;
    startBitInput();
}

/* The one verdict on damaged data, whichever reader finds it. */
void reportBadData(void)
{
    if (header.garbled) {
        waitSeconds(5);
        reportFatal(MSG_BAD_DATA_OR_PASSWORD);
    }
    reportFatal(MSG_BAD_DATA);
}

static void readBlockHeader(void)
{
    blockSymbolsLeft = takeBits(bitInput, 16);
    readSmallLengths(LENGTH_CODE_COUNT, 5, LENGTH_CODE_ZERO_RUN_AFTER);
    readSymbolLengths();
    readSmallLengths(POSITION_CODE_COUNT, 5, NO_ZERO_RUN);
}

/* The progress report shows compressedSize as a reader of single bytes
 * would have left it. */
static void reportProgress(BitInput in, uint32_t bytesDone)
{
    uint32_t unreadHere = header.compressedSize;
    header.compressedSize = byteReaderUnread(in);
    showProgress((int32_t)bytesDone);
    header.compressedSize = unreadHere;
}

/* Writes the window's worth from window: the progress report first, and
 * before anything shows, the check that the bits consumed are sound. */
static void flushWindow(BitInput in, uint32_t bytesDone, const uint8_t* window)
{
    checkPastEnd(in);
    reportProgress(in, bytesDone);
    outputWrite(window, WINDOW_SIZE);
}

/* The linear form: the history before the entry's first byte, copied in
 * from workBuffer when a match first reaches back into it. */
static void loadHistory(void)
{
    memcpy(linearBuffer, workBuffer, WINDOW_SIZE);
    historyStart = 0;
}

/* The linear form, at its end: leaves workBuffer holding the bytes the
 * round window would hold, the last window's worth of the placed bytes at
 * their round indices. */
static void keepWindow(unsigned windowPos, uint32_t placed)
{
    unsigned n = placed < WINDOW_SIZE ? (unsigned)placed : WINDOW_SIZE;
    unsigned from = windowPos - n;
    unsigned at = from % WINDOW_SIZE;
    unsigned first = WINDOW_SIZE - at < n ? WINDOW_SIZE - at : n;
    memcpy(workBuffer + at, linearBuffer + from, first);
    memcpy(workBuffer, linearBuffer + from + first, n - first);
}

/* The longest code and the most extra bits of a position (class 16). */
enum { LONGEST_CODE = MAX_CODE_LENGTH, MOST_EXTRA_BITS = POSITION_CODE_COUNT - 2 };

/* With a wide accumulator the fast pass refills after every symbol, which
 * costs no branch, and a literal's code leaves bits enough for the next
 * lookup, which then need not wait for the refill. A narrow one refills
 * only when fewer bits are left than the next code may need. */
static const bool REFILL_EVERY_SYMBOL = WIDE_BIT_INPUT;
QEZ_STATIC_ASSERT(!WIDE_BIT_INPUT || REFILL_BITS >= 2 * LONGEST_CODE + MOST_EXTRA_BITS,
                  "a refill holds a match's symbol, position code and extra bits");
QEZ_STATIC_ASSERT(!WIDE_BIT_INPUT || REFILL_BITS >= LONGEST_CODE + 3 * SYMBOL_TABLE_BITS,
                  "a refill holds a literal, two more from the table and the next lookup");

/* The symbol table's entry for the next bits, before any tree step. A
 * refill only adds bits below those, so it may be looked up before one. */
static DECODE_INLINE uint16_t symbolTableEntry(const BitInput& in)
{
    return symbolTable[peekBits(in, SYMBOL_TABLE_BITS)];
}

/* The next symbol, its code consumed, from e = symbolTableEntry(in).
 * Entry assumptions: in holds at least LONGEST_CODE bits. */
static DECODE_HOT_INLINE unsigned decodeSymbol(BitInput& in, uint16_t e)
{
    e = resolveEntry(in, e, SYMBOL_TABLE_BITS, SYMBOL_COUNT);
    consumeBits(in, codeLength(e));
    return codeValue(e);
}

/* The position of a match, after its symbol; one that would put the source
 * outside the window is damage. With bitsHeld, in holds the code and its
 * extra bits already (LONGEST_CODE + MOST_EXTRA_BITS). */
static DECODE_INLINE unsigned decodePosition(BitInput& in, bool bitsHeld)
{
    if (!bitsHeld)
        ensureBits(in, LONGEST_CODE);
    uint16_t e = lookupEntry(in, smallTable, SMALL_TABLE_BITS, POSITION_CODE_COUNT);
    consumeBits(in, codeLength(e));
    unsigned p = codeValue(e);
    unsigned position = 0;
    if (p != 0) {
        unsigned extra = p - 1;
        if (!bitsHeld)
            ensureBits(in, MOST_EXTRA_BITS);
        position = (1u << extra) + (extra == 0 ? 0 : peekBits(in, extra));
        consumeBits(in, extra);
    }
    if (position > MAX_POSITION)
        reportBadData();
    return position;
}

/* Bits enough for the next symbol and its position, and the symbol
 * table's entry for the next one. After literals, whose codes leave bits
 * enough for the lookup (the fast pass takes at most LONGEST_CODE + 2 *
 * SYMBOL_TABLE_BITS of them per refill), a wide accumulator looks the
 * entry up first, and after a match too where the bits left are enough,
 * as they mostly are; otherwise it refills first. The lookup then need
 * not wait for the refill. */
static DECODE_INLINE uint16_t refillForSymbol(BitInput& in, bool afterLiteral)
{
    if (!REFILL_EVERY_SYMBOL) {
        ensureBits(in, LONGEST_CODE);
        return symbolTableEntry(in);
    }
    if (afterLiteral || in.count >= SYMBOL_TABLE_BITS) {
        uint16_t e = symbolTableEntry(in);
        refillBits(in);
        return e;
    }
    refillBits(in);
    return symbolTableEntry(in);
}

/* Copies a match of which neither end wraps. The copy runs as if forward,
 * byte by byte, each byte read after the one before was written, so that a
 * match which overlaps its own output repeats it. A source at least 8 bytes
 * away (behind, or ahead in the previous fill) moves in blocks of 8 or 4,
 * the last block overlapping the one before: no block reads a byte that a
 * block before it has yet to write. Position 0 repeats one byte. A match is
 * 3 bytes or more. */
static DECODE_INLINE void copyMatch(uint8_t* to, const uint8_t* from, unsigned len)
{
    if (from + 8 <= to || from >= to + 8) {
        if (len >= 8) {
            uint8_t* const end = to + len;
            do {
                memcpy(to, from, 8);
                to += 8;
                from += 8;
                len -= 8;
            } while (len >= 8);
            if (len != 0)
                memcpy(end - 8, from + len - 8, 8);
        } else if (len >= 4) {
            uint8_t head[4], tail[4];
            memcpy(head, from, 4);
            memcpy(tail, from + len - 4, 4);
            memcpy(to, head, 4);
            memcpy(to + len - 4, tail, 4);
        } else {
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
        }
    } else if (from + 1 == to) {
        memset(to, from[0], len);
    } else {
        for (; len > 0; len--)
            *to++ = *from++;
    }
}

/* Copies a match in the linear form, from a source before its destination,
 * as if byte by byte. A source at least 16 bytes behind moves in steps of
 * 16, the first two taken whatever the length, since most matches are no
 * longer and a loop whose count varies is mispredicted at its end; one 8
 * to 15 bytes behind moves so in steps of 8; position 0 repeats one byte
 * in steps of 16, and a source 2 to 7 bytes behind in steps of 8 that
 * advance by its distance. Writes up to COPY_STEP - 1 bytes past the
 * match, into bytes not yet decoded. */
static DECODE_INLINE void copyMatchWide(uint8_t* to, const uint8_t* from, unsigned len)
{
    uint8_t* const end = to + len;
    if (to - from >= 16) {
        memcpy(to, from, 16);
        memcpy(to + 16, from + 16, 16);
        if (len > 32) {
            to += 32;
            from += 32;
            do {
                memcpy(to, from, 16);
                to += 16;
                from += 16;
            } while (to < end);
        }
    } else if (to - from >= 8) {
        memcpy(to, from, 8);
        memcpy(to + 8, from + 8, 8);
        if (len > 16) {
            to += 16;
            from += 16;
            do {
                memcpy(to, from, 8);
                to += 8;
                from += 8;
            } while (to < end);
        }
    } else if (to - from == 1) {
        uint8_t pattern[16];
        memset(pattern, from[0], 16);
        do {
            memcpy(to, pattern, 16);
            to += 16;
        } while (to < end);
    } else {
        /* 2 to 7 bytes behind: steps of 8 bytes that advance by the
         * distance, each reading only bytes already written. */
        unsigned step = (unsigned)(to - from);
        do {
            memcpy(to, from, 8);
            to += step;
            from += step;
        } while (to < end);
    }
}

/* Copies a match of len bytes from window index src to windowPos, whose
 * destination does not reach the window's end; a source that does goes on
 * at index 0. */
static DECODE_INLINE void copyInWindow(uint8_t* window, unsigned windowPos, unsigned src, unsigned len)
{
    if (src + len <= WINDOW_SIZE) {
        copyMatch(window + windowPos, window + src, len);
        return;
    }
    for (; len > 0; len--) {
        window[windowPos++] = window[src++];
        if (src == WINDOW_SIZE)
            src = 0;
    }
}

/* The fast pass: the current block's symbols, decoded into the window from
 * windowPos while windowPos is below fastEnd; returns where it stopped and
 * counts symbolsLeft down. Entry assumptions:
 * - output room: in the round form fastEnd <= WINDOW_SIZE - MAX_MATCH, so
 *   that no symbol reaches the window's end (no flush, no wrap of the
 *   destination); in the linear form fastEnd <= LINEAR_END, before the
 *   room for a match and the wide copy's last step;
 * - fastEnd - windowPos is at most the symbols left in the block and the
 *   bytes left of the entry: as each symbol makes at least one byte, the
 *   pass reads no symbol of the next block and none past the entry's end,
 *   and windowPos alone counts the bytes;
 * - input: none. A refill takes the slow path near the data's end; the
 *   bits consumed past it are checked by the caller before anything the
 *   pass did can be seen (at a flush, at the block's end). */
static DECODE_INLINE unsigned fastPass(BitInput& in, uint8_t* window, unsigned windowPos,
                                       unsigned fastEnd, uint16_t& symbolsLeft)
{
    refillBits(in);
    uint16_t e = symbolTableEntry(in);
    /* A wide accumulator's build counts the symbols from the bytes made,
     * one for each symbol and len - 1 more for each match, so that a
     * literal costs no count; the other build counts each symbol, which is
     * the smaller. */
    const unsigned start = windowPos;
    unsigned matchExtra = 0;
    do {
        if (!REFILL_EVERY_SYMBOL)
            symbolsLeft--;
        /* Entries below the first match symbol's are literals. A wide
         * accumulator's build tests for them first, so that a literal from
         * the table costs one test; the other test order is the smaller. */
        unsigned c;
        if (REFILL_EVERY_SYMBOL && e < codeEntry(256, 0)) {
            consumeBits(in, codeLength(e));
            c = codeValue(e);
        } else {
            c = decodeSymbol(in, e);
        }
        if (c < 256) {
            window[windowPos++] = (uint8_t)c;
            if (REFILL_EVERY_SYMBOL) {
                /* A literal's code, at most LONGEST_CODE bits, leaves bits
                 * enough for two more that the table resolves and for the
                 * lookup after them. */
                e = symbolTableEntry(in);
                if (e < codeEntry(256, 0) && windowPos < fastEnd) {
                    window[windowPos++] = (uint8_t)decodeSymbol(in, e);
                    e = symbolTableEntry(in);
                    if (e < codeEntry(256, 0) && windowPos < fastEnd) {
                        window[windowPos++] = (uint8_t)decodeSymbol(in, e);
                    }
                }
            }
            e = refillForSymbol(in, true);
            continue;
        }
        unsigned len = c - MATCH_BASE;
        if (REFILL_EVERY_SYMBOL)
            matchExtra += len - 1;
        /* A wide accumulator, refilled before the symbol, still holds the
         * position's code and extra bits behind the symbol's code. */
        unsigned position = decodePosition(in, REFILL_EVERY_SYMBOL);
        if (LINEAR_OUTPUT) {
            /* windowPos is at least WINDOW_SIZE, past any position. */
            unsigned src = windowPos - position - 1;
            if (src < historyStart)
                loadHistory();
            copyMatchWide(window + windowPos, window + src, len);
        } else {
            unsigned src = windowPos >= position + 1 ? windowPos - position - 1
                                                     : windowPos + WINDOW_SIZE - position - 1;
            copyInWindow(window, windowPos, src, len);
        }
        windowPos += len;
        e = refillForSymbol(in, false);
    } while (windowPos < fastEnd);
    if (REFILL_EVERY_SYMBOL)
        symbolsLeft = (uint16_t)(symbolsLeft - (windowPos - start - matchExtra));
    return windowPos;
}

/* The bit input of a block's symbols, after its header where one comes
 * first: a copy, which the symbols work on between refills of their own,
 * written back by endBlock before anything else reads the bits (a block
 * header) and at the entry's end. */
static DECODE_INLINE BitInput startBlock(void)
{
    if (blockSymbolsLeft == 0)
        readBlockHeader();
    return bitInput;
}

static DECODE_INLINE void endBlock(BitInput& in, uint16_t symbolsLeft)
{
    checkPastEnd(in);
    if (in.count < 16)
        refillBits(in);
    bitInput = in;
    blockSymbolsLeft = symbolsLeft;
}

/* Runs the fast pass from windowPos up to roomEnd, the entry's size or the
 * block's end, whichever comes first, and adds the bytes it made to
 * bytesDone; returns where it stopped. bytesDone is a signed count
 * compared as such, added up unsigned, so that a count wrapping past 2^31
 * is no overflow. Entry assumptions: windowPos < roomEnd, roomEnd as
 * fastPass takes it for fastEnd; bytesDone below originalSize. */
static DECODE_INLINE unsigned runFastPass(BitInput& in, uint8_t* window, unsigned windowPos,
                                          unsigned roomEnd, uint16_t& symbolsLeft,
                                          uint32_t& bytesDone, int32_t originalSize)
{
    uint32_t sizeLeft = (uint32_t)(originalSize - (int32_t)bytesDone);
    uint32_t symbolLimit = symbolsLeft == 0 ? 0x10000UL : symbolsLeft;
    if (symbolLimit < sizeLeft)
        sizeLeft = symbolLimit;
    unsigned fastEnd = sizeLeft < roomEnd - windowPos ? windowPos + (unsigned)sizeLeft : roomEnd;
    unsigned fastStart = windowPos;
    windowPos = fastPass(in, window, windowPos, fastEnd, symbolsLeft);
    bytesDone += windowPos - fastStart;
    return windowPos;
}

/* The round form: the fast pass while no symbol can reach the window's
 * end, and near it one symbol at a time, flushing and going on at index 0
 * where the window fills. windowPos is the next byte's index. */
static void decodeRound(void)
{
    uint8_t* const window = workBuffer;
    unsigned windowPos = 0;
    uint32_t bytesDone = 0;
    const int32_t originalSize = (int32_t)header.originalSize;
    while ((int32_t)bytesDone < originalSize) {
        BitInput in = startBlock();
        uint16_t symbolsLeft = blockSymbolsLeft;
        do {
            if (windowPos < WINDOW_SIZE - MAX_MATCH) {
                windowPos = runFastPass(in, window, windowPos, WINDOW_SIZE - MAX_MATCH, symbolsLeft,
                                        bytesDone, originalSize);
                continue;
            }
            symbolsLeft--;
            ensureBits(in, LONGEST_CODE);
            unsigned c = decodeSymbol(in, symbolTableEntry(in));
            if (c < 256) {
                window[windowPos++] = (uint8_t)c;
                bytesDone++;
                if (windowPos == WINDOW_SIZE) {
                    windowPos = 0;
                    flushWindow(in, bytesDone, window);
                }
                continue;
            }
            /* A match: its whole length counts at once. */
            unsigned len = c - MATCH_BASE;
            bytesDone += len;
            unsigned position = decodePosition(in, false);
            int src = (int)windowPos - (int)position - 1;
            if (src < 0)
                src += WINDOW_SIZE;
            for (; len > 0; len--) {
                window[windowPos++] = window[src++];
                if (windowPos == WINDOW_SIZE) {
                    windowPos = 0;
                    flushWindow(in, bytesDone, window);
                }
                if (src >= WINDOW_SIZE)
                    src = 0;
            }
        } while (symbolsLeft != 0 && (int32_t)bytesDone < originalSize);
        endBlock(in, symbolsLeft);
    }
    stopBitInput();
    if (windowPos != 0)
        outputWrite(window, (uint16_t)windowPos);
}

/* The linear form: the fast pass only, a window's worth at a time from
 * flushFrom, the first byte not yet written; a match that passes the
 * window's end is in full behind it when the window goes out. windowPos
 * is the next byte's index, always at least WINDOW_SIZE. */
static void decodeLinear(void)
{
    uint8_t* const window = linearBuffer;
    unsigned windowPos = WINDOW_SIZE;
    unsigned flushFrom = windowPos;
    historyStart = windowPos;
    uint32_t bytesDone = 0;
    const int32_t originalSize = (int32_t)header.originalSize;
    while ((int32_t)bytesDone < originalSize) {
        BitInput in = startBlock();
        uint16_t symbolsLeft = blockSymbolsLeft;
        do {
            windowPos = runFastPass(in, window, windowPos, flushFrom + WINDOW_SIZE, symbolsLeft,
                                    bytesDone, originalSize);
            if (windowPos - flushFrom >= WINDOW_SIZE) {
                /* A match that passed the window's end counts in full. */
                flushWindow(in, bytesDone, window + flushFrom);
                flushFrom += WINDOW_SIZE;
                if (flushFrom == LINEAR_END) {
                    unsigned down = LINEAR_END - WINDOW_SIZE;
                    memmove(window, window + down, windowPos - down);
                    windowPos -= down;
                    flushFrom = WINDOW_SIZE;
                    historyStart = 0;
                }
            }
        } while (symbolsLeft != 0 && (int32_t)bytesDone < originalSize);
        endBlock(in, symbolsLeft);
    }
    stopBitInput();
    if (windowPos != flushFrom)
        outputWrite(window + flushFrom, (uint16_t)(windowPos - flushFrom));
    keepWindow(windowPos, bytesDone);
}

/* Entry assumptions: runningCrc is preset and garbleRestart has been
 * called; the current header is a compressed entry's; the tables hold only
 * values below TREE_NODES. */
void decodeEntry(void)
{
    startDecoder();
    reportProgress(bitInput, 0);
    if (LINEAR_OUTPUT)
        decodeLinear();
    else
        decodeRound();
}
