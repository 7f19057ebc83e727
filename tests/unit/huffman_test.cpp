// Huffman tables: canonical codes of every shape decode through the direct
// table and the tree; damaged length lists (bad completeness, codes past the
// table, counts too large, stray lengths, zero runs past the end, lists with
// no used symbol) end the run with "Bad file data".
#include "decode_fixture.h"
#include "decode/internal.h"
#include "support/bitstream.h"
#include "support/codetable.h"

#include <random>

using namespace qeztest;

namespace {

const std::string BAD = "\nBad file data\n";

// --- buildCodeTable on length lists ---------------------------------------

struct BuildCase {
    const char* label;
    std::vector<uint8_t> lengths;   // the symbol count is its size
    bool bad;
};

class BuildTable : public ::testing::TestWithParam<BuildCase> {};

TEST_P(BuildTable, ChecksTheList)
{
    const BuildCase& c = GetParam();
    EntryData entry({});
    std::vector<uint8_t> lengths = c.lengths;
    Outcome o = runCatchingFatal([&] {
        buildCodeTable((uint16_t)lengths.size(), lengths.data(), 8, smallTable, 256);
    });
    EXPECT_EQ(o.fatal, c.bad);
    EXPECT_EQ(o.out, c.bad ? BAD : "");
}

std::vector<BuildCase> buildCases()
{
    return {
        { "two_of_length_1", { 1, 1 }, false },
        { "one_two_two", { 2, 1, 2 }, false },
        { "half_a_code", { 1, 0, 0 }, true },
        { "four_of_length_1_wrap_past_the_table", { 1, 1, 1, 1 }, true },
        { "over_full_without_wrap", { 1, 1, 2 }, true },
        // Twice a complete code, all of it inside the table: only the sum
        // shows it.
        { "over_full_wrapping_inside_the_table", { 1, 1, 2, 2, 2, 2 }, true },
        { "over_full_hanging_long_codes_below_short_ones",
          { 1, 1, 2, 2, 2, 3, 4, 5, 6, 7, 8, 9, 9 }, true },
        { "under_full", { 2, 2, 2 }, true },
        { "length_17", { 1, 17 }, true },
        { "no_used_symbol", { 0, 0, 0, 0 }, true },
        { "long_codes_below_the_table", { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 16 }, false },
    };
}

INSTANTIATE_TEST_SUITE_P(Cases, BuildTable, ::testing::ValuesIn(buildCases()),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(BuildTableLayout, TwoCodesOfLengthOneFillTheTwoHalves)
{
    EntryData entry({});
    uint8_t lengths[3] = { 0, 1, 1 };
    buildCodeTable(3, lengths, 8, smallTable, 256);
    for (unsigned i = 0; i < 256; i++)
        ASSERT_EQ(smallTable[i], codeEntry(i < 128 ? 1 : 2, 1)) << i;
}

// Every table entry holds the code its index begins with, and every symbol
// of a code, sent as its canonical code between marker bits, comes back
// from readCode with exactly its length consumed.
void expectEveryCodeDecodes(const std::vector<uint8_t>& lengths, bool symbolCode)
{
    std::vector<uint32_t> codes = canonicalCodes(lengths);
    BitWriter w;
    std::vector<unsigned> used;
    for (unsigned s = 0; s < lengths.size(); s++)
        if (lengths[s]) {
            w.put(codes[s], lengths[s]).put(0x5, 3);
            used.push_back(s);
        }
    w.put(0, 16);
    EntryData entry(w.bytes());
    uint16_t n = (uint16_t)lengths.size();
    uint8_t* lens = symbolCode ? symbolLengths : smallLengths;
    uint16_t* table = symbolCode ? symbolTable : smallTable;
    unsigned bits = symbolCode ? 12 : 8;
    std::copy(lengths.begin(), lengths.end(), lens);
    // Stale entries from an earlier code, each a value the decoder may
    // index with, must all be replaced.
    for (unsigned i = 0; i < (1u << bits); i++)
        table[i] = codeEntry((uint16_t)(i * 7 % TREE_NODES), i % 17);
    buildCodeTable(n, lens, bits, table, 1u << bits);
    // Every entry holds the code its index begins with, or where a longer
    // code hangs below, a node.
    for (unsigned i = 0; i < (1u << bits); i++) {
        uint16_t expected = 0;
        for (unsigned s : used)
            if (lengths[s] <= bits && i >> (bits - lengths[s]) == codes[s])
                expected = codeEntry((uint16_t)s, lengths[s]);
        if (expected != 0)
            ASSERT_EQ(table[i], expected) << "entry " << i;
        else
            ASSERT_TRUE(codeValue(table[i]) >= n && codeLength(table[i]) == 0) << "entry " << i;
    }
    startBitInput();
    for (unsigned s : used) {
        ASSERT_EQ(readCode(bitInput, table, bits, n), s);
        ASSERT_EQ(takeBits(bitInput, 3), 0x5u) << "symbol " << s << " length " << (int)lengths[s];
    }
}

TEST(ReadCode, RandomCompleteCodesDecodeThroughTableAndTree)
{
    std::mt19937 rng(26624);
    for (int round = 0; round < 60; round++) {
        bool symbolCode = round % 3 != 0;
        size_t n = symbolCode ? 510 : (round % 2 ? 19 : 17);
        std::vector<uint32_t> freq(n, 0);
        // Skewed frequencies give lengths up to 16, below the table.
        for (size_t s = 0; s < n; s++)
            if (rng() % 4)
                freq[s] = 1 + (rng() % 3 == 0 ? rng() % 1000000 : rng() % 4);
        std::vector<uint8_t> lengths = codeLengths(freq, 16);
        ASSERT_FALSE(lengths.empty());
        expectEveryCodeDecodes(lengths, symbolCode);
    }
}

TEST(ReadCode, SixteenBitCodesTakeFourTreeSteps)
{
    // Lengths 1, 2, ..., 15, 16, 16: the deepest codes hang four levels
    // below symbolTable's last entry.
    std::vector<uint8_t> lengths(510, 0);
    for (unsigned s = 0; s < 15; s++)
        lengths[s * 30] = (uint8_t)(s + 1);
    lengths[450] = 16;
    lengths[509] = 16;
    expectEveryCodeDecodes(lengths, true);
}

// --- Reading the length lists from the stream ------------------------------

enum Reader { LENGTH_CODE, POSITION_CODE, SYMBOL_CODE };

struct ListCase {
    const char* label;
    Reader reader;
    void (*stream)(BitWriter&);
    bool bad;
};

void readList(Reader r)
{
    if (r == LENGTH_CODE)
        readSmallLengths(LENGTH_CODE_COUNT, 5, LENGTH_CODE_ZERO_RUN_AFTER);
    else if (r == POSITION_CODE)
        readSmallLengths(POSITION_CODE_COUNT, 5, NO_ZERO_RUN);
    else
        readSymbolLengths();
}

// A length code of four 2-bit codes: symbol 0 "00" (one zero length), 1
// "01" (a run of 3 to 18 zeros), 3 "10" (length 1), 4 "11" (length 2).
void simpleLengthCode(BitWriter& w)
{
    w.put(5, 5);              // count 5: lengths of symbols 0 to 4
    w.put(2, 3).put(2, 3);    // symbols 0, 1: length 2
    w.put(0, 3);              // symbol 2: length 0
    w.put(0, 2);              // zero run after the third: none
    w.put(2, 3).put(2, 3);    // symbols 3, 4: length 2
}

class ReadLists : public ::testing::TestWithParam<ListCase> {};

TEST_P(ReadLists, GoodListsBuildAndDamagedOnesEndTheRun)
{
    const ListCase& c = GetParam();
    BitWriter w;
    if (c.reader == SYMBOL_CODE)
        simpleLengthCode(w);
    c.stream(w);
    w.put(0, 16);
    EntryData entry(w.bytes());
    Outcome o = runCatchingFatal([&] {
        startBitInput();
        if (c.reader == SYMBOL_CODE)
            readSmallLengths(LENGTH_CODE_COUNT, 5, LENGTH_CODE_ZERO_RUN_AFTER);
        readList(c.reader);
    });
    EXPECT_EQ(o.fatal, c.bad);
    EXPECT_EQ(o.out, c.bad ? BAD : "");
}

// Count 510; symbols 0 and 1 of length 1; 28 runs of 18 zeros fill
// indices 2 to 505, then a run of last zeros: 4 end at the last symbol,
// 5 and more past it.
template <unsigned last>
void zeroRunsFromTwo(BitWriter& w)
{
    w.put(510, 9).put(2, 2).put(2, 2);
    for (int i = 0; i < 28; i++)
        w.put(1, 2).put(15, 4);
    w.put(1, 2).put(last - 3, 4);
}

std::vector<ListCase> listCases()
{
    // Symbol-code cases are read through simpleLengthCode.
    return {
        { "length_single_code", LENGTH_CODE, [](BitWriter& w) { w.put(0, 5).put(18, 5); }, false },
        { "length_single_code_19", LENGTH_CODE, [](BitWriter& w) { w.put(0, 5).put(19, 5); }, true },
        { "position_single_code_16", POSITION_CODE, [](BitWriter& w) { w.put(0, 5).put(16, 5); }, false },
        { "position_single_code_17", POSITION_CODE, [](BitWriter& w) { w.put(0, 5).put(17, 5); }, true },
        { "length_count_20", LENGTH_CODE, [](BitWriter& w) { w.put(20, 5); }, true },
        { "position_count_18", POSITION_CODE, [](BitWriter& w) { w.put(18, 5); }, true },
        { "position_two_of_length_1", POSITION_CODE,
          [](BitWriter& w) { w.put(2, 5).put(1, 3).put(1, 3); }, false },
        { "position_all_zero", POSITION_CODE,
          [](BitWriter& w) { w.put(3, 5).put(0, 3).put(0, 3).put(0, 3); }, true },
        { "position_length_17_unary", POSITION_CODE,
          // 17: three 1 bits, ten more 1 bits, a 0 bit
          [](BitWriter& w) { w.put(2, 5).put(1, 3).put(0x3FFE, 14); }, true },
        { "position_length_20_unary", POSITION_CODE,
          // 20: sixteen 1 bits and one bit dropped unseen
          [](BitWriter& w) { w.put(2, 5).put(1, 3).put(0xFFFF, 16).put(1, 1); }, true },
        { "length_code_half_full", LENGTH_CODE, [](BitWriter& w) { w.put(1, 5).put(1, 3); }, true },
        { "length_zero_run_past_the_count", LENGTH_CODE,
          // count 3: lengths 1, 2, 2, then a run of 3 (symbols 3 to 5)
          [](BitWriter& w) { w.put(3, 5).put(1, 3).put(2, 3).put(2, 3).put(3, 2); }, false },
        { "symbol_single_code_509", SYMBOL_CODE, [](BitWriter& w) { w.put(0, 9).put(509, 9); }, false },
        { "symbol_single_code_510", SYMBOL_CODE, [](BitWriter& w) { w.put(0, 9).put(510, 9); }, true },
        { "symbol_count_511", SYMBOL_CODE, [](BitWriter& w) { w.put(511, 9); }, true },
        { "symbol_two_codes", SYMBOL_CODE,
          // count 2: symbols 0 and 1 of length 1
          [](BitWriter& w) { w.put(2, 9).put(2, 2).put(2, 2); }, false },
        { "symbol_incomplete", SYMBOL_CODE,
          // count 2: lengths 1 and 2, half of the code space left over
          [](BitWriter& w) { w.put(2, 9).put(2, 2).put(3, 2); }, true },
        { "symbol_over_full", SYMBOL_CODE,
          // count 3: lengths 1, 1 and 2
          [](BitWriter& w) { w.put(3, 9).put(2, 2).put(2, 2).put(3, 2); }, true },
        { "symbol_complete_after_runs", SYMBOL_CODE,
          // count 30: length 1, a zero, 26 zeros in a run, two of length 2
          [](BitWriter& w) { w.put(30, 9).put(2, 2).put(0, 2).put(1, 2).put(15, 4).put(1, 2).put(5, 4).put(3, 2).put(3, 2); },
          false },
        { "symbol_all_zero", SYMBOL_CODE,
          // count 300, then zero runs covering 300 lengths: 20 + 280
          [](BitWriter& w) { w.put(300, 9).put(1, 2).put(15, 4).put(1, 2).put(15, 4).put(0, 2); },
          true },
        { "symbol_zero_run_to_509", SYMBOL_CODE, zeroRunsFromTwo<4>, false },
        { "symbol_zero_run_to_510", SYMBOL_CODE, zeroRunsFromTwo<5>, true },
        { "symbol_zero_run_past_509", SYMBOL_CODE, zeroRunsFromTwo<18>, true },
    };
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadLists, ::testing::ValuesIn(listCases()),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(ReadSmallLengths, SingleCodeYieldsItsSymbolWithoutConsumingBits)
{
    BitWriter w;
    w.put(0, 5).put(13, 5);   // count 0, the one symbol 13
    w.put(0xABCD, 16);
    EntryData entry(w.bytes());
    startBitInput();
    readSmallLengths(POSITION_CODE_COUNT, 5, NO_ZERO_RUN);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(readCode(bitInput, smallTable, 8, POSITION_CODE_COUNT), 13);
    EXPECT_EQ(takeBits(bitInput, 16), 0xABCD);
}

TEST(ReadSmallLengths, UnaryLengthsAndTheZeroRunField)
{
    BitWriter w;
    w.put(8, 5);              // count 8
    w.put(7, 3).put(0, 1);    // symbol 0: 7 (111 0, four bits)
    w.put(0x1FFE, 13);        // symbol 1: 16 (twelve 1 bits, a 0 bit)
    w.put(1, 3);              // symbol 2: 1
    w.put(3, 2);              // zero run: symbols 3, 4, 5 are 0
    w.put(2, 3);              // symbol 6: 2
    w.put(0x1E, 5);           // symbol 7: 8 (four 1 bits, a 0 bit)
    EntryData entry(w.bytes());
    startBitInput();
    // The lengths form no complete code: the list is read in full, then
    // the check ends the run.
    Outcome o = runCatchingFatal([] { readSmallLengths(LENGTH_CODE_COUNT, 5, LENGTH_CODE_ZERO_RUN_AFTER); });
    EXPECT_EQ(o.out, BAD);
    const uint8_t expected[19] = { 7, 16, 1, 0, 0, 0, 2, 8 };
    for (unsigned i = 0; i < 19; i++)
        EXPECT_EQ(smallLengths[i], expected[i]) << i;
}

TEST(ReadSmallLengths, ZeroRunFieldMayEndAtTheListsEndNotPastIt)
{
    // A list of 5 lengths with the run after the third: lengths 1, 2, 2,
    // then a run of 2 ends at the list's end, one of 3 past it.
    for (unsigned run : { 2u, 3u }) {
        BitWriter w;
        w.put(5, 5).put(1, 3).put(2, 3).put(2, 3).put(run, 2);
        w.put(0, 16);
        EntryData entry(w.bytes());
        Outcome o = runCatchingFatal([] {
            startBitInput();
            readSmallLengths(5, 5, LENGTH_CODE_ZERO_RUN_AFTER);
        });
        EXPECT_EQ(o.out, run == 3 ? BAD : "") << run;
    }
}

TEST(ReadSymbolLengths, NineteenZerosTakeTwoRuns)
{
    BitWriter w;
    simpleLengthCode(w);
    w.put(22, 9);                           // count 22
    w.put(2, 2);                            // symbol 0: length 1
    w.put(1, 2).put(15, 4);                 // 18 zeros: 1 to 18
    w.put(0, 2);                            // one zero: 19
    w.put(3, 2).put(3, 2);                  // symbols 20, 21: length 2
    EntryData entry(w.bytes());
    startBitInput();
    readSmallLengths(LENGTH_CODE_COUNT, 5, LENGTH_CODE_ZERO_RUN_AFTER);
    readSymbolLengths();
    EXPECT_EQ(symbolLengths[0], 1);
    for (unsigned i = 1; i < 20; i++)
        EXPECT_EQ(symbolLengths[i], 0) << i;
    EXPECT_EQ(symbolLengths[20], 2);
    EXPECT_EQ(symbolLengths[21], 2);
    EXPECT_EQ(symbolTable[0], codeEntry(0, 1));
    EXPECT_EQ(symbolTable[4095], codeEntry(21, 2));
}

} // namespace
