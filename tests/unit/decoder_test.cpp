// The decoder: literals and matches over the 26,624-byte window, block
// headers, flushes at the window's end, matches that wrap at either end,
// the stop at originalSize, and damaged streams (positions beyond the
// window, bits consumed far past the data).
#include "decode_fixture.h"
#include "qezlib/writer.h"
#include "support/bitstream.h"
#include "support/sample_data.h"

#include <random>

using namespace qeztest;

namespace {

const std::string BAD = "\nBad file data\n";

// What the tokens stand for, made the plain way.
ByteVec expand(const std::vector<Token>& tokens)
{
    ByteVec out;
    for (const Token& t : tokens) {
        if (t.symbol < 256) {
            out.push_back((uint8_t)t.symbol);
            continue;
        }
        size_t from = out.size() - t.position - 1;
        for (unsigned k = 0; k < t.symbol - (unsigned)MATCH_BASE; k++)
            out.push_back(out[from + k]);
    }
    return out;
}

struct Decoded {
    ByteVec out;
    uint32_t crc;
    long consumed;
    Outcome outcome;
};

Decoded decode(const ByteVec& stream, uint32_t originalSize)
{
    EntryData entry(stream, originalSize);
    CapturedOutput output;
    Decoded d;
    runningCrc = 0xFFFFFFFFUL;
    d.outcome = runCatchingFatal([] { decodeEntry(); });
    d.out = output.bytes();
    d.crc = ~runningCrc;
    d.consumed = entry.consumed();
    return d;
}

TEST(Decoder, RoundTripsOfEveryKindOfData)
{
    std::string text;
    while (text.size() < 70000)
        text += "The window is also the output buffer; every full window costs one write. ";
    ByteVec numberedLines;
    for (unsigned n = 0; numberedLines.size() < 7 * 26624 + 333; n++) {
        std::string line = "line " + std::to_string(n * 7919 % 100000) + ": " + text.substr(n % 50, 20 + n % 60) + "\n";
        numberedLines.insert(numberedLines.end(), line.begin(), line.end());
    }
    // Runs that repeat every 1 to 40 bytes, of every length from 3 to 300:
    // matches whose source overlaps their own output at each distance the
    // copies treat apart.
    ByteVec shortPeriods;
    for (unsigned period = 1; period <= 40; period++)
        for (unsigned len = 3; len <= 300; len += 1 + len / 8) {
            ByteVec seed = randomBytes(period, 100 * period + len);
            for (unsigned i = 0; i < period + len; i++)
                shortPeriods.push_back(seed[i % period]);
        }
    struct Case { const char* label; ByteVec data; };
    std::vector<Case> cases = {
        { "one_byte", { 0x42 } },
        { "window_exactly", randomBytes(26624, 1, 4) },
        { "window_and_one", randomBytes(26625, 2, 4) },
        { "random", randomBytes(50000, 3) },
        { "repetitive", ByteVec(100000, 'z') },
        { "text", ByteVec(text.begin(), text.end()) },
        // More than five windows: the host's linear buffer moves its last
        // window down with matches reaching across the move.
        { "numbered_lines_of_seven_windows", numberedLines },
        { "short_periods", shortPeriods },
    };
    for (const Case& c : cases) {
        ByteVec stream = encodeData(c.data, 5000);
        Decoded d = decode(stream, (uint32_t)c.data.size());
        EXPECT_FALSE(d.outcome.fatal) << c.label << d.outcome.out;
        EXPECT_EQ(d.out, c.data) << c.label;
        EXPECT_EQ(d.crc, crcOf(c.data)) << c.label;
        // All of the data is read, and not the byte behind it.
        EXPECT_EQ(d.consumed, (long)stream.size()) << c.label;
    }
}

TEST(Decoder, GarbledStreamIsUnscrambledAsItIsRead)
{
    ByteVec data = randomBytes(40000, 11, 16);
    ByteVec stream = encodeData(data);
    ByteVec coded = qez::garble(stream, "secret", 0x77);
    EntryData entry(coded, (uint32_t)data.size());
    header.garbled = true;
    header.passwordModifier = 0x77;
    switches.password = "secret";
    CapturedOutput output;
    garbleRestart();
    decodeEntry();
    EXPECT_EQ(output.bytes(), data);
    // One key per data byte: the cursor stands where the byte count says.
    EXPECT_EQ(garbleNextKey(), (uint8_t)(0x77 + "secret"[coded.size() % 6]));
    switches.password = "";
}

TEST(Decoder, SurplusDataIsLeftUnreadForTheNextHeader)
{
    // Bytes behind a sound stream, more than one block read of input: the
    // decoder stops within the 16-bit look-ahead of its last code, and the
    // stream and compressedSize agree on where that is.
    ByteVec data = randomBytes(5000, 5, 8);
    ByteVec stream = encodeData(data);
    size_t sound = stream.size();
    stream.resize(sound + 1500, 0xEE);
    EntryData entry(stream, (uint32_t)data.size());
    CapturedOutput output;
    decodeEntry();
    EXPECT_EQ(output.bytes(), data);
    EXPECT_GE(entry.consumed(), (long)sound);
    EXPECT_LE(entry.consumed(), (long)sound + 2);
    EXPECT_EQ(header.compressedSize, stream.size() - (size_t)entry.consumed());
}

TEST(Decoder, EmptyEntryReadsNoBlockHeader)
{
    Decoded d = decode({ 0xFF, 0xFF, 0xFF }, 0);
    EXPECT_FALSE(d.outcome.fatal);
    EXPECT_TRUE(d.out.empty());
    EXPECT_EQ(d.consumed, 2);   // the start loads two bytes, nothing more
}

TEST(Decoder, MatchesWrapAtBothEndsOfTheWindow)
{
    std::vector<Token> tokens;
    for (uint8_t b : randomBytes(26620, 7))
        tokens.push_back(literal(b));
    tokens.push_back(match(10, 5));        // destination crosses the window's end
    tokens.push_back(match(20, 10));       // source before index 0: the previous fill's tail, wrapping to 0
    tokens.push_back(match(4, 26623));     // the farthest position: the byte 26,624 back
    tokens.push_back(match(256, 0));       // symbol 509: 256 copies of the last byte
    tokens.push_back(match(3, 1));         // symbol 256: 3 bytes, position 1
    tokens.push_back(match(7, 16384));     // position symbol 15, 14 extra bits
    for (uint8_t b : randomBytes(3000, 8))
        tokens.push_back(literal(b));
    // Sources just ahead of the destination, in the previous fill: every
    // byte must be read before it is overwritten.
    for (uint16_t position : { 26622, 26621, 26620, 26617, 26616, 26610 })
        for (unsigned len : { 3, 5, 7, 9, 14, 30 })
            tokens.push_back(match(len, position));
    ByteVec expected = expand(tokens);
    Decoded d = decode(encodeBlocks({ tokens }), (uint32_t)expected.size());
    EXPECT_FALSE(d.outcome.fatal) << d.outcome.out;
    EXPECT_EQ(d.out, expected);
}

TEST(Decoder, ReachingBackBeforeTheEntryReadsTheWindowAsTheEntryFoundIt)
{
    // The window is not cleared between entries: a damaged stream whose
    // first match reaches back before its first byte reads what the entry
    // before left at those window indices, whatever the window's form.
    struct Case { const char* label; size_t firstSize; };
    for (Case c : { Case{ "shorter_than_a_window", 9000 }, Case{ "several_windows", 150000 } }) {
        ByteVec first = randomBytes(c.firstSize, 21, 200);
        memset(workBuffer, 0, sizeof workBuffer);
        EXPECT_EQ(decode(encodeData(first), (uint32_t)first.size()).out, first) << c.label;
        ByteVec window(WINDOW_SIZE, 0);
        for (size_t i = 0; i < first.size(); i++)
            window[i % WINDOW_SIZE] = first[i];
        std::vector<Token> tokens = { match(5, 100), literal('x'), match(4, 26000) };
        ByteVec expected(window.end() - 101, window.end() - 96);
        expected.push_back('x');
        // The third token: 26,001 bytes back from index 6, round index 6 - 26,001 + 26,624.
        for (size_t k = 0; k < 4; k++)
            expected.push_back(window[6 - 26001 + WINDOW_SIZE + k]);
        Decoded d = decode(encodeBlocks({ tokens }), (uint32_t)expected.size());
        EXPECT_FALSE(d.outcome.fatal) << c.label;
        EXPECT_EQ(d.out, expected) << c.label;
    }
}

TEST(Decoder, BlockCountZeroMeans65536Symbols)
{
    std::vector<Token> first(65536), second;
    for (size_t i = 0; i < first.size(); i++)
        first[i] = literal((uint8_t)(i * 31 % 7));
    second = { literal('x'), match(5, 0), literal('y') };
    ByteVec expected = expand(first);
    ByteVec tail = expand(second);
    expected.insert(expected.end(), tail.begin(), tail.end());
    Decoded d = decode(encodeBlocks({ first, second }), (uint32_t)expected.size());
    EXPECT_FALSE(d.outcome.fatal) << d.outcome.out;
    EXPECT_EQ(d.out, expected);
}

TEST(Decoder, LastMatchPastTheSizeIsWrittenInFull)
{
    std::vector<Token> tokens = { literal('a'), match(10, 0) };
    Decoded d = decode(encodeBlocks({ tokens }), 5);
    EXPECT_EQ(d.out, ByteVec(11, 'a'));
}

TEST(Decoder, PositionsBeyondTheWindowAreDamage)
{
    struct Case { uint16_t position; bool bad; };
    for (Case c : { Case{ 26623, false }, Case{ 26624, true }, Case{ 32767, true }, Case{ 40000, true } }) {
        std::vector<Token> tokens = { literal('a'), match(3, c.position) };
        Decoded d = decode(encodeBlocks({ tokens }), 4);
        EXPECT_EQ(d.outcome.fatal, c.bad) << c.position;
        EXPECT_EQ(d.outcome.out, c.bad ? BAD : "") << c.position;
    }
}

TEST(Decoder, DataThatRunsOutFarBeforeTheSizeIsDamage)
{
    // One block of one literal, sent in the single-code forms, then the
    // entry claims 2 GB: the next block header would come from zero bits.
    BitWriter w;
    w.put(1, 16);            // one symbol
    w.put(0, 5).put(0, 5);   // length code: single code 0
    w.put(0, 9).put('q', 9); // symbol code: single code 'q'
    w.put(0, 5).put(0, 5);   // position code: single code 0
    Decoded d = decode(w.bytes(), 0x7FFFFFFF);
    EXPECT_TRUE(d.outcome.fatal);
    EXPECT_EQ(d.outcome.out, BAD);
    EXPECT_TRUE(d.out.empty());   // killed before the first window was full
}

TEST(Decoder, SingleCodeBlocksConsumeNoBitsPerSymbol)
{
    // 1000 copies of 'q' from 9 bytes of header, and the literal code is
    // never looked at: the data ends right behind the header.
    BitWriter w;
    w.put(1000, 16).put(0, 5).put(0, 5).put(0, 9).put('q', 9).put(0, 5).put(0, 5);
    Decoded d = decode(w.bytes(), 1000);
    EXPECT_FALSE(d.outcome.fatal);
    EXPECT_EQ(d.out, ByteVec(1000, 'q'));
}

TEST(Decoder, LongSymbolAndPositionCodesHangInTreesSideBySide)
{
    // Fibonacci frequencies give each code lengths up to 16 bits, so that
    // the symbol code and the position code both have codes below their
    // tables, in trees that must stay apart while the block decodes; the
    // second block builds all three codes again over the first one's.
    auto block = [](unsigned literals, unsigned firstLiteral) {
        std::vector<unsigned> fib = { 1, 1 };
        while (fib.size() < 16)
            fib.push_back(fib[fib.size() - 1] + fib[fib.size() - 2]);
        std::vector<Token> tokens;
        for (unsigned i = 0; i < literals; i++)
            tokens.insert(tokens.end(), fib[i], literal((uint8_t)(firstLiteral + i)));
        // Position classes 0 to 15, the rare ones last, when the output
        // reaches back far enough; one match length.
        for (unsigned p = 0; p < 16; p++)
            for (unsigned k = 0; k < fib[15 - p]; k++) {
                uint16_t position = p == 0 ? 0 : (uint16_t)((1u << (p - 1)) + k % (1u << (p - 1)));
                tokens.push_back(match(10, position));
            }
        return tokens;
    };
    std::vector<Token> first = block(16, 'A'), second = block(15, 'a');
    for (const std::vector<Token>* t : { &first, &second }) {
        std::vector<uint32_t> symFreq(SYMBOL_COUNT, 0), posFreq(POSITION_CODE_COUNT, 0);
        for (const Token& token : *t) {
            symFreq[token.symbol]++;
            if (token.symbol >= 256)
                posFreq[positionSymbol(token.position)]++;
        }
        std::vector<uint8_t> symLen = codeLengths(symFreq, MAX_CODE_LENGTH);
        std::vector<uint8_t> posLen = codeLengths(posFreq, MAX_CODE_LENGTH);
        ASSERT_GT(*std::max_element(symLen.begin(), symLen.end()), SYMBOL_TABLE_BITS + 2);
        ASSERT_GT(*std::max_element(posLen.begin(), posLen.end()), SMALL_TABLE_BITS + 2);
    }
    std::vector<Token> both = first;
    both.insert(both.end(), second.begin(), second.end());
    ByteVec expected = expand(both);
    Decoded d = decode(encodeBlocks({ first, second }), (uint32_t)expected.size());
    EXPECT_FALSE(d.outcome.fatal) << d.outcome.out;
    EXPECT_EQ(d.out, expected);
}

TEST(Decoder, EveryKindOfBlockHeaderDamageIsBadFileData)
{
    // Random block headers over a sound first block: whatever the decoder
    // makes of them, it either decodes or ends with the damage message,
    // and nothing else is printed.
    std::mt19937 rng(99);
    int bad = 0;
    for (int round = 0; round < 300; round++) {
        ByteVec stream = encodeBlocks({ { literal('a'), literal('b'), match(4, 1) } });
        ByteVec noise = randomBytes(40, (unsigned)rng());
        stream.insert(stream.end(), noise.begin(), noise.end());
        Decoded d = decode(stream, 6 + 1 + rng() % 100000);
        if (d.outcome.fatal) {
            EXPECT_EQ(d.outcome.out, BAD);
            bad++;
        }
    }
    EXPECT_GT(bad, 250);
}

// --- Over-full code lists -----------------------------------------------------
// A list whose codes sum past a complete code wraps to 0 in a 16-bit sum and
// can hang long codes below entries that hold short symbols, whose values
// the walk then takes for tree nodes. Such a list is a bad table; what a
// decoder made of it before depended on the stale tree nodes it met.

// Lengths by ranges of symbols: { first, last, length of first } and the
// next symbols one longer each, or with step 0 all of one length.
struct LengthRun { unsigned first, last, length, step; };

std::vector<uint8_t> lengthsOf(size_t n, std::initializer_list<LengthRun> runs)
{
    std::vector<uint8_t> lengths(n, 0);
    for (const LengthRun& r : runs)
        for (unsigned s = r.first; s <= r.last; s++)
            lengths[s] = (uint8_t)(r.length + r.step * (s - r.first));
    return lengths;
}

// One block header with the length code 0-12 at 4 bits, 13-18 at 5 bits,
// the symbol lengths sent through it (zeros as runs), and the position code.
void putHeader(BitWriter& w, unsigned symbols, const std::vector<uint8_t>& symLen,
               const std::vector<uint8_t>& posLen)
{
    std::vector<uint8_t> lenLen = lengthsOf(LENGTH_CODE_COUNT, { { 0, 12, 4, 0 }, { 13, 18, 5, 0 } });
    std::vector<uint32_t> lenCodes = canonicalCodes(lenLen);
    auto put = [&](unsigned c) { w.put(lenCodes[c], lenLen[c]); };
    w.put(symbols, 16);
    putSmallCode(w, lenLen, LENGTH_CODE_ZERO_RUN_AFTER, 0);
    unsigned count = 0;
    for (unsigned s = 0; s < symLen.size(); s++)
        if (symLen[s])
            count = s + 1;
    w.put(count, 9);
    for (unsigned i = 0; i < count;) {
        unsigned z = 0;
        while (i + z < count && symLen[i + z] == 0)
            z++;
        if (z >= 20) {
            put(2);
            w.put(z - 20, 9);
        } else if (z >= 3) {
            put(1);
            w.put(z - 3, 4);
        } else if (z > 0) {
            put(0);
            z = 1;
        } else {
            put(symLen[i] + 2u);
            z = 1;
        }
        i += z;
    }
    if (posLen.empty())
        w.put(0, 5).put(0, 5);   // the single position code 0
    else
        putSmallCode(w, posLen, NO_ZERO_RUN, 0);
}

TEST(Decoder, OverFullCodeListsAreBadTables)
{
    // Block 2 of both streams: five symbols, a complete symbol code (65-76
    // at 1 to 12 bits, 77 and 78 at 13), an over-full position code, and
    // the code of 77. Read with the over-full tables, the stream has given
    // "41 0D 43 41 41 41", or with each symbol's own length "41 0D 0D 0D
    // 0D 0D".
    auto secondBlock = [](BitWriter& w) {
        putHeader(w, 5, lengthsOf(SYMBOL_COUNT, { { 65, 76, 1, 1 }, { 77, 78, 13, 0 } }),
                  lengthsOf(POSITION_CODE_COUNT, { { 1, 1, 1, 0 }, { 3, 3, 1, 0 }, { 4, 6, 2, 0 },
                                                   { 7, 12, 3, 1 }, { 13, 16, 10, 0 } }));
        w.put(0x1FFE, 13);
    };
    struct Case { const char* label; std::vector<uint8_t> firstSymbols; unsigned codeOfA; };
    std::vector<Case> cases = {
        // 1 and 3 fill the code alone; 65 to 303 come on top of them, and
        // the 14-bit codes hang below entries of 12-bit symbols.
        { "symbol_code", lengthsOf(SYMBOL_COUNT, { { 1, 1, 1, 0 }, { 3, 3, 1, 0 }, { 65, 67, 2, 0 },
                                                    { 68, 77, 3, 1 }, { 300, 303, 14, 0 } }), 2 },
        // A complete first block: the second block's position code is the
        // over-full list.
        { "position_code", lengthsOf(SYMBOL_COUNT, { { 65, 66, 1, 0 } }), 1 },
    };
    for (const Case& c : cases) {
        BitWriter w;
        putHeader(w, 1, c.firstSymbols, {});
        w.put(0, c.codeOfA);   // 'A': the first code of its length
        secondBlock(w);
        Decoded d = decode(w.bytes(), 6);
        EXPECT_TRUE(d.outcome.fatal) << c.label;
        EXPECT_EQ(d.outcome.out, BAD) << c.label;
        EXPECT_TRUE(d.out.empty()) << c.label;
    }
}

} // namespace
