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
    struct Case { const char* label; ByteVec data; };
    std::vector<Case> cases = {
        { "one_byte", { 0x42 } },
        { "window_exactly", randomBytes(26624, 1, 4) },
        { "window_and_one", randomBytes(26625, 2, 4) },
        { "random", randomBytes(50000, 3) },
        { "repetitive", ByteVec(100000, 'z') },
        { "text", ByteVec(text.begin(), text.end()) },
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

} // namespace
