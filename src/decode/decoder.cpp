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

static void flushWindow(BitInput in, uint32_t bytesDone)
{
    checkPastEnd(in);   /* the bits consumed so far are sound before anything shows */
    reportProgress(in, bytesDone);
    outputWrite(workBuffer, WINDOW_SIZE);
}

/* The longest code and the most extra bits of a position (class 16). */
enum { LONGEST_CODE = MAX_CODE_LENGTH, MOST_EXTRA_BITS = POSITION_CODE_COUNT - 2 };

/* With a wide accumulator (64 bits) the fast pass refills after every
 * symbol, which costs no branch, and a literal's code leaves bits enough
 * for the next lookup, which then need not wait for the refill. A narrow
 * one (32 bits) refills only when fewer bits are left than the next code
 * may need. */
static const bool REFILL_EVERY_SYMBOL = REFILL_BITS >= 2 * LONGEST_CODE;

/* The symbol table's entry for the next bits, before any tree step. A
 * refill only adds bits below those, so it may be looked up before one. */
static DECODE_INLINE uint16_t symbolTableEntry(const BitInput& in)
{
    return symbolTable[peekBits(in, SYMBOL_TABLE_BITS)];
}

/* The next symbol, its code consumed, from e = symbolTableEntry(in).
 * Entry assumptions: in holds at least LONGEST_CODE bits. */
static DECODE_INLINE unsigned decodeSymbol(BitInput& in, uint16_t e)
{
    e = resolveEntry(in, e, SYMBOL_TABLE_BITS, SYMBOL_COUNT);
    consumeBits(in, codeLength(e));
    return codeValue(e);
}

/* The position of a match, after its symbol; one that would put the source
 * outside the window is damage. */
static DECODE_INLINE unsigned decodePosition(BitInput& in)
{
    ensureBits(in, LONGEST_CODE);
    uint16_t e = lookupEntry(in, smallTable, SMALL_TABLE_BITS, POSITION_CODE_COUNT);
    consumeBits(in, codeLength(e));
    unsigned p = codeValue(e);
    unsigned position = 0;
    if (p != 0) {
        unsigned extra = p - 1;
        ensureBits(in, MOST_EXTRA_BITS);
        position = (1u << extra) + (extra == 0 ? 0 : peekBits(in, extra));
        consumeBits(in, extra);
    }
    if (position > MAX_POSITION)
        reportBadData();
    return position;
}

/* Bits enough for the next symbol and its position, and the symbol
 * table's entry for the next one. After a literal, whose code leaves at
 * least REFILL_BITS - LONGEST_CODE bits, a wide accumulator looks the entry
 * up first; after a match it refills first. */
static DECODE_INLINE uint16_t refillForSymbol(BitInput& in, bool afterLiteral)
{
    if (!REFILL_EVERY_SYMBOL) {
        ensureBits(in, LONGEST_CODE);
        return symbolTableEntry(in);
    }
    if (afterLiteral) {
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
 * - output room: fastEnd <= WINDOW_SIZE - MAX_MATCH, so that no symbol
 *   reaches the window's end (no flush, no wrap of the destination);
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
    do {
        symbolsLeft--;
        unsigned c = decodeSymbol(in, e);
        if (c < 256) {
            window[windowPos++] = (uint8_t)c;
            e = refillForSymbol(in, true);
            continue;
        }
        unsigned len = c - MATCH_BASE;
        unsigned position = decodePosition(in);
        unsigned src = windowPos >= position + 1 ? windowPos - position - 1
                                                 : windowPos + WINDOW_SIZE - position - 1;
        copyInWindow(window, windowPos, src, len);
        windowPos += len;
        e = refillForSymbol(in, false);
    } while (windowPos < fastEnd);
    return windowPos;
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
    reportProgress(bitInput, 0);

    while ((int32_t)bytesDone < originalSize) {
        if (blockSymbolsLeft == 0)
            readBlockHeader();
        /* The block's symbols work on a copy of the bit input, written back
         * before anything else reads the bits (a block header) and at the
         * end. Between its refills the fast pass consumes bits without one. */
        BitInput in = bitInput;
        uint16_t symbolsLeft = blockSymbolsLeft;
        do {
            /* The fast pass runs up to the point where a symbol could reach
             * the window's end, the entry's size or the block's end. */
            unsigned fastEnd = WINDOW_SIZE - MAX_MATCH;
            if (windowPos < fastEnd) {
                uint32_t sizeLeft = (uint32_t)(originalSize - (int32_t)bytesDone);
                uint32_t symbolLimit = symbolsLeft == 0 ? 0x10000UL : symbolsLeft;
                if (symbolLimit < sizeLeft)
                    sizeLeft = symbolLimit;
                if (sizeLeft < fastEnd - windowPos)
                    fastEnd = windowPos + (unsigned)sizeLeft;
                unsigned fastStart = windowPos;
                windowPos = fastPass(in, window, windowPos, fastEnd, symbolsLeft);
                bytesDone += windowPos - fastStart;
                continue;
            }

            /* One symbol near the window's end. */
            symbolsLeft--;
            ensureBits(in, LONGEST_CODE);
            unsigned c = decodeSymbol(in, symbolTableEntry(in));
            if (c < 256) {
                window[windowPos++] = (uint8_t)c;
                bytesDone++;
                if (windowPos == WINDOW_SIZE) {
                    windowPos = 0;
                    flushWindow(in, bytesDone);
                }
                continue;
            }
            /* A match: its whole length counts at once. */
            unsigned len = c - MATCH_BASE;
            bytesDone += len;
            unsigned position = decodePosition(in);
            int src = (int)windowPos - (int)position - 1;
            if (src < 0)
                src += WINDOW_SIZE;
            for (; len > 0; len--) {
                window[windowPos++] = window[src++];
                if (windowPos == WINDOW_SIZE) {
                    windowPos = 0;
                    flushWindow(in, bytesDone);
                }
                if (src >= WINDOW_SIZE)
                    src = 0;
            }
        } while (symbolsLeft != 0 && (int32_t)bytesDone < originalSize);
        checkPastEnd(in);
        if (in.count < 16)
            refillBits(in);
        bitInput = in;
        blockSymbolsLeft = symbolsLeft;
    }
    stopBitInput();
    if (windowPos != 0)
        outputWrite(workBuffer, (uint16_t)windowPos);
}
