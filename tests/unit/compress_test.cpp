// The compressor against a small reference reader of the stream written
// from the format alone: what a round trip through the module cannot
// show, such as the block counts, the positions and the code lengths
// the compressor chooses, and that the stream ends at its last code.
#include "qezlib/compress.h"
#include "qezlib/lzh.h"
#include "support/sample_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <functional>
#include <queue>
#include <string>

namespace {

using Bytes = std::vector<uint8_t>;

// Reads a stream the way the format lays it out; records what it saw and
// fails the test at the first thing a well-formed stream never contains.
struct StreamReader {
    const Bytes& in;
    uint64_t bitPos = 0;
    // What the stream used.
    unsigned blocks = 0, maxBlockSymbols = 0, maxPosition = 0, maxCodeLength = 0;
    unsigned singleCodes = 0, zeroRunFields = 0;
    uint64_t farthestBitRead = 0;

    explicit StreamReader(const Bytes& data) : in(data) {}

    unsigned bit()
    {
        unsigned b = bitPos < in.size() * 8 ? (in[bitPos / 8] >> (7 - bitPos % 8)) & 1 : 0;
        bitPos++;
        farthestBitRead = std::max(farthestBitRead, bitPos);
        return b;
    }
    unsigned bits(int n)
    {
        unsigned v = 0;
        while (n--)
            v = (v << 1) | bit();
        return v;
    }

    // A canonical code from its lengths, decoded one bit at a time.
    struct Code {
        std::vector<uint8_t> lengths;
        int single = -1;
        unsigned count[17] = {};
        std::vector<int> order;  // symbols by length, then by value

        void sort()
        {
            for (int len = 1; len <= 16; len++)
                for (size_t s = 0; s < lengths.size(); s++)
                    if (lengths[s] == len) {
                        order.push_back((int)s);
                        count[len]++;
                    }
        }
    };
    bool complete(const std::vector<uint8_t>& lengths)
    {
        uint64_t sum = 0;
        for (uint8_t l : lengths) {
            EXPECT_LE(l, 16);
            if (l)
                sum += 1ull << (16 - l);
            maxCodeLength = std::max<unsigned>(maxCodeLength, l);
        }
        return sum == 65536;
    }
    int decode(const Code& c)
    {
        if (c.single >= 0)
            return c.single;
        unsigned code = 0, first = 0, index = 0;
        for (int len = 1; len <= 16; len++) {
            code |= bit();
            unsigned count = c.count[len];
            if (code - first < count)
                return c.order[index + code - first];
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        ADD_FAILURE() << "no code matches";
        return 0;
    }
    Code smallCode(int n, int special)
    {
        Code c;
        unsigned count = bits(5);
        if (count == 0) {
            c.single = (int)bits(5);
            EXPECT_LT(c.single, n);
            singleCodes++;
            return c;
        }
        EXPECT_LE(count, (unsigned)n);
        c.lengths.assign(n, 0);
        for (unsigned i = 0; i < count && i < (unsigned)n;) {
            unsigned len = bits(3);
            if (len == 7)
                while (bit())
                    len++;
            c.lengths[i++] = (uint8_t)len;
            if ((int)i == special) {
                unsigned z = bits(2);
                zeroRunFields += z ? 1 : 0;
                i += z;
            }
        }
        EXPECT_TRUE(complete(c.lengths)) << "small code of " << n;
        c.sort();
        return c;
    }
    Code symbolCode(const Code& lengthCode)
    {
        Code c;
        unsigned count = bits(9);
        if (count == 0) {
            c.single = (int)bits(9);
            EXPECT_LT(c.single, 510);
            singleCodes++;
            return c;
        }
        EXPECT_LE(count, 510u);
        c.lengths.assign(510, 0);
        for (unsigned i = 0; i < count;) {
            int t = decode(lengthCode);
            unsigned run = t == 0 ? 1 : t == 1 ? bits(4) + 3 : t == 2 ? bits(9) + 20 : 0;
            if (run) {
                EXPECT_LE(i + run, count);
                i += run;
            } else if (i < 510) {
                c.lengths[i++] = (uint8_t)(t - 2);
            }
        }
        EXPECT_TRUE(complete(c.lengths)) << "symbol code";
        c.sort();
        return c;
    }

    Bytes read(size_t size)
    {
        Bytes out;
        unsigned left = 0;
        Code symbols, positions;
        while (out.size() < size && !::testing::Test::HasFailure()) {
            if (left == 0) {
                left = bits(16);
                EXPECT_NE(left, 0u) << "a count of 0 is a block of 65,536";
                blocks++;
                maxBlockSymbols = std::max(maxBlockSymbols, left);
                Code lengthCode = smallCode(19, LENGTH_CODE_ZERO_RUN_AFTER);
                symbols = symbolCode(lengthCode);
                positions = smallCode(17, NO_ZERO_RUN);
            }
            left--;
            int c = decode(symbols);
            if (c < 256) {
                out.push_back((uint8_t)c);
                continue;
            }
            int p = decode(positions);
            unsigned position = p ? (1u << (p - 1)) + bits(p - 1) : 0;
            maxPosition = std::max(maxPosition, position);
            EXPECT_LT(position, out.size()) << "reaches before the first byte";
            EXPECT_LE(position, 26623u);
            if (position >= out.size())
                break;
            for (int k = 0; k < c - 253; k++)
                out.push_back(out[out.size() - position - 1]);
        }
        EXPECT_EQ(left, 0u) << "the last block has symbols left";
        return out;
    }
};

using qeztest::randomBytes;

Bytes textLike(size_t n)
{
    return qeztest::wordText(n, 7, {"the ", "window ", "is ", "also ", "output ", "buffer ",
                                    "of ", "decoder ", "\n", "block ", "code ", "length "});
}

struct Case {
    const char* label;
    Bytes data;
};

std::vector<Case> cases()
{
    Bytes repeatAtWindow = randomBytes(26624, 1);
    repeatAtWindow.insert(repeatAtWindow.end(), repeatAtWindow.begin(), repeatAtWindow.end());
    Bytes repeatPastWindow = randomBytes(26625, 2);
    repeatPastWindow.insert(repeatPastWindow.end(), repeatPastWindow.begin(), repeatPastWindow.end());
    Bytes mixed = textLike(60000);
    Bytes noise = randomBytes(60000, 3);
    mixed.insert(mixed.end(), noise.begin(), noise.end());
    Bytes tail = textLike(60000);
    mixed.insert(mixed.end(), tail.begin(), tail.end());
    return {
        {"one byte", {0x41}},
        {"three equal bytes", {7, 7, 7}},
        {"four equal bytes", {7, 7, 7, 7}},
        {"window size", textLike(26624)},
        {"window size + 1", textLike(26625)},
        {"random, several blocks", randomBytes(300000, 4)},
        {"zeros", Bytes(1000000, 0)},
        {"two letters", randomBytes(200000, 5, 2)},
        {"repeat at the window's distance", repeatAtWindow},
        {"repeat just past the window", repeatPastWindow},
        {"text, noise, text", mixed},
    };
}

TEST(Compressor, StreamsReadBackWithinTheFormatsLimits)
{
    for (int level = qez::MIN_LEVEL; level <= qez::MAX_LEVEL; level++) {
        for (const Case& c : cases()) {
            SCOPED_TRACE(c.label + std::string(", level ") + std::to_string(level));
            Bytes stream = qez::compress(c.data.data(), c.data.size(), qez::CompressOptions{level});
            StreamReader r(stream);
            Bytes back = r.read(c.data.size());
            ASSERT_EQ(back.size(), c.data.size());
            EXPECT_TRUE(back == c.data);
            EXPECT_LE(r.maxBlockSymbols, 65535u);
            EXPECT_LE(r.maxPosition, 26623u);
            EXPECT_LE(r.maxCodeLength, 16u);
            // The stream ends in the byte of its last code.
            EXPECT_EQ((r.bitPos + 7) / 8, stream.size());
        }
    }
}

TEST(Compressor, ChoosesTheCheapForms)
{
    // One literal: every code is a single code, sent as a count of 0.
    Bytes one = qez::compress((const uint8_t*)"a", 1);
    EXPECT_EQ(one, (Bytes{0x00, 0x01, 0x00, 0x00, 0x06, 0x10, 0x00}));
    EXPECT_TRUE(qez::compress(nullptr, 0).empty());

    // A long run of one byte: matches of 256 at position 0 take a few
    // bits each, and blocks after the first have single codes.
    Bytes zeros(1000000, 0);
    Bytes stream = qez::compress(zeros.data(), zeros.size());
    EXPECT_LT(stream.size(), 600u);

    // 300 kB of random bytes cannot shrink, and grows by little.
    Bytes noise = randomBytes(300000, 9);
    StreamReader r(stream = qez::compress(noise.data(), noise.size()));
    r.read(noise.size());
    EXPECT_GE(r.blocks, 5u);
    EXPECT_LT(stream.size(), noise.size() + noise.size() / 500);

    // Text of few symbols: the symbol code lengths use the zero runs, and
    // the length code the zero field after its third length.
    Bytes text = textLike(20000);
    StreamReader t(stream = qez::compress(text.data(), text.size()));
    t.read(text.size());
    EXPECT_GT(t.zeroRunFields, 0u);
    EXPECT_LT(stream.size(), text.size() / 5);
}

// Several segments of input: text, noise, text.
Bytes severalSegments()
{
    Bytes data = textLike(300000);
    Bytes noise = randomBytes(100000, 21);
    data.insert(data.end(), noise.begin(), noise.end());
    Bytes tail = textLike(500000);
    data.insert(data.end(), tail.begin(), tail.end());
    return data;
}

// Feeds data to a StreamCompressor in pieces of the given sizes (the last
// one repeated); answers the stream and the number of pieces the sink got.
Bytes streamed(const Bytes& data, const qez::CompressOptions& options,
               const std::vector<size_t>& pieces, size_t* sinkCalls = nullptr,
               size_t* outBeforeFinish = nullptr)
{
    Bytes out;
    size_t calls = 0;
    qez::StreamCompressor c(options, [&](const uint8_t* p, size_t n) {
        EXPECT_GT(n, 0u);
        out.insert(out.end(), p, p + n);
        calls++;
    });
    size_t at = 0;
    for (size_t k = 0; at < data.size(); k++) {
        size_t n = std::min(pieces[std::min(k, pieces.size() - 1)], data.size() - at);
        c.write(data.data() + at, n);
        at += n;
    }
    if (outBeforeFinish)
        *outBeforeFinish = out.size();
    c.finish();
    EXPECT_EQ(c.bytesIn(), data.size());
    EXPECT_EQ(c.bytesOut(), out.size());
    if (sinkCalls)
        *sinkCalls = calls;
    return out;
}

TEST(StreamCompressor, BytesOutDependOnlyOnTheInputAndTheLevel)
{
    const Bytes data = severalSegments();
    for (int level : {1, 9}) {
        SCOPED_TRACE("level " + std::to_string(level));
        const Bytes whole = qez::compress(data.data(), data.size(), qez::CompressOptions{level});
        StreamReader r(whole);
        EXPECT_TRUE(r.read(data.size()) == data);
        EXPECT_EQ((r.bitPos + 7) / 8, whole.size());

        struct {
            const char* label;
            std::vector<size_t> pieces;
            int threads;
        } table[] = {
            {"one byte at a time, then 64 kB", {1, 1, 1, 1, 1, 1, 1, 65536}, 1},
            {"odd pieces", {7, 100003, 1, 262144, 99999}, 1},
            {"one piece, three threads", {data.size()}, 3},
            {"odd pieces, eight threads", {12345, 77777}, 8},
        };
        for (const auto& row : table) {
            SCOPED_TRACE(row.label);
            qez::CompressOptions o{level};
            o.threads = row.threads;
            size_t calls = 0, early = 0;
            EXPECT_TRUE(streamed(data, o, row.pieces, &calls, &early) == whole);
            // The stream leaves in pieces while the input still comes.
            EXPECT_GT(calls, 1u);
            if (row.threads == 1)
                EXPECT_GT(early, 0u);
        }
    }
}

TEST(StreamCompressor, SegmentsMatchIntoTheBytesBeforeThem)
{
    // 2 MB of one 20 kB random block: past the first segment every byte
    // is a match into the history the segment was given. A match of 256
    // bytes costs about 2 bytes, so 20 kB of literals and 16 kB of
    // matches; without the history the later segments would start with
    // 20 kB of literals each.
    Bytes block = randomBytes(20000, 22);
    Bytes data;
    while (data.size() < 2000000)
        data.insert(data.end(), block.begin(), block.end());
    Bytes stream = streamed(data, qez::CompressOptions{1}, {300000});
    EXPECT_LT(stream.size(), 45000u);
    StreamReader r(stream);
    EXPECT_TRUE(r.read(data.size()) == data);
}

TEST(StreamCompressor, EmptyInputAndWritesAfterTheEnd)
{
    Bytes out;
    qez::StreamCompressor c({}, [&](const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); });
    c.finish();
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(c.bytesOut(), 0u);
    const uint8_t byte = 1;
    EXPECT_THROW(c.write(&byte, 1), std::logic_error);
}

TEST(Compressor, HigherLevelsMakeSmallerStreams)
{
    // Words of several lengths, drawn unevenly: matches of every length
    // and distance, where the parse and the match search both count.
    Bytes text = qeztest::wordText(200000, 31, {"a ", "window ", "is ", "also ", "the ", "output ",
                                                "buffer ", "of ", "the ", "decoder", ".\n", "the ",
                                                "Extracting ", "QEZ ", "a ", "self-extractor "});
    std::vector<size_t> sizes(qez::MAX_LEVEL + 1);
    for (int level = qez::MIN_LEVEL; level <= qez::MAX_LEVEL; level++) {
        sizes[level] = qez::compress(text.data(), text.size(), qez::CompressOptions{level}).size();
        if (level > qez::MIN_LEVEL)
            EXPECT_LE(sizes[level], sizes[level - 1]) << "level " << level;
    }
    // The lazy levels stay near the parsing ones (here 13% behind, words
    // drawn at random favour the cheapest parse; on real text 3%).
    EXPECT_LT(sizes[3], sizes[9] * 120 / 100);
}

// Bytes that are compressed already take the quick way at every level,
// which still finds a repeat in them and codes them no worse than plain
// bytes.
TEST(Compressor, CompressedBytesStillShrinkByTheirRepeats)
{
    Bytes noise = randomBytes(20000, 9);
    Bytes twice = noise;
    twice.insert(twice.end(), noise.begin(), noise.end());
    for (int level = qez::MIN_LEVEL; level <= qez::MAX_LEVEL; level++) {
        SCOPED_TRACE("level " + std::to_string(level));
        EXPECT_LT(qez::compress(twice.data(), twice.size(), qez::CompressOptions{level}).size(),
                  noise.size() + 400);
        EXPECT_LT(qez::compress(noise.data(), noise.size(), qez::CompressOptions{level}).size(),
                  noise.size() + 400);
    }
}

TEST(Compressor, EveryLevelIsAnEffortOfItsOwn)
{
    // Words and, every so often, a long line again: the deeper searches
    // and the longer matches taken whole differ here, as on real text.
    Bytes text = qeztest::wordText(200000, 7, {"a ", "window ", "is ", "also ", "the ", "output ",
        "buffer ", "of ", "the ", "decoder", ".\n", "the ", "Extracting ", "QEZ ", "a ",
        "self-extractor ",
        "The window is also the output buffer of the decoder, and every match copies within it.\n",
        "Entries are read strictly forward, one header at a time, and each is checked before use.\n"});
    Bytes below;
    for (int level = qez::MIN_LEVEL; level <= qez::MAX_LEVEL; level++) {
        Bytes stream = qez::compress(text.data(), text.size(), qez::CompressOptions{level});
        EXPECT_TRUE(stream != below) << "level " << level << " makes the stream of level " << level - 1;
        below = std::move(stream);
    }
}

// The cost of an optimal unrestricted prefix code, by the textbook merge.
uint64_t huffmanCost(const std::vector<uint32_t>& freq)
{
    std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<>> q;
    for (uint32_t f : freq)
        if (f)
            q.push(f);
    uint64_t cost = 0;
    while (q.size() > 1) {
        uint64_t a = q.top();
        q.pop();
        uint64_t b = q.top();
        q.pop();
        cost += a + b;
        q.push(a + b);
    }
    return cost;
}

TEST(CodeLengths, LimitedCompleteAndOptimal)
{
    // Fibonacci frequencies make an unrestricted code as deep as there
    // are symbols.
    std::vector<uint32_t> fib(40);
    fib[0] = fib[1] = 1;
    for (size_t i = 2; i < fib.size(); i++)
        fib[i] = fib[i - 1] + fib[i - 2];
    std::vector<uint32_t> fib25(fib.begin(), fib.begin() + 25);
    std::vector<uint32_t> sparse(510, 0);
    for (int i = 0; i < 510; i += 7)
        sparse[i] = 1 + (uint32_t)(i * i) % 1000;
    sparse[3] = 60000;
    struct {
        const char* label;
        std::vector<uint32_t> freq;
        int limit;
    } table[] = {
        {"fibonacci, 16", fib, 16},
        {"fibonacci, 7", fib, 7},
        {"fibonacci, deep enough", fib25, 30},
        {"two symbols", {0, 5, 0, 9}, 16},
        {"sparse 510", sparse, 16},
        {"sparse 510, 9", sparse, 9},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.label);
        std::vector<uint8_t> len = qez::lzh::limitedCodeLengths(row.freq, row.limit);
        uint64_t kraft = 0, cost = 0;
        for (size_t i = 0; i < len.size(); i++) {
            EXPECT_EQ(len[i] == 0, row.freq[i] == 0) << i;
            EXPECT_LE(len[i], row.limit);
            if (len[i])
                kraft += 1ull << (30 - len[i]);
            cost += (uint64_t)len[i] * row.freq[i];
        }
        EXPECT_EQ(kraft, 1ull << 30);
        EXPECT_GE(cost, huffmanCost(row.freq));
        if (row.limit == 30)
            EXPECT_EQ(cost, huffmanCost(row.freq));
    }
}

TEST(CodeLengths, CanonicalCodesInOrderOfLengthThenSymbol)
{
    std::vector<uint8_t> len = {3, 3, 3, 3, 3, 2, 4, 4};  // the example of RFC 1951
    std::vector<uint16_t> codes = qez::lzh::canonicalCodes(len);
    EXPECT_EQ(codes, (std::vector<uint16_t>{2, 3, 4, 5, 6, 0, 14, 15}));
}

} // namespace
