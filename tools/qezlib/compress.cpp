// The compressor of qezpack. The input is cut into segments, each
// compressed on its own with the window's worth of bytes before it as
// history. The fast levels parse a segment lazily over hash chains; the
// others list every match at every position with the binary tree, pick
// literals and matches by a shortest-path parse over bit prices, refine
// the prices from the parse's own statistics, and parse each block again
// with its own prices. Either way the symbols are cut into blocks where
// the statistics change.
#include "qezlib/compress.h"
#include "qezlib/lzh.h"
#include "qezlib/matcher.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <future>
#include <limits>
#include <memory>
#include <stdexcept>

namespace qez {
using namespace lzh;

namespace {

constexpr size_t SEGMENT_SIZE = 1 << 18;  // input bytes parsed together (a few MB of work)
constexpr unsigned PRICE_UNIT = 16;       // prices are in sixteenths of a bit
constexpr size_t MATCH_BUDGET = 4;        // matches kept per position of a segment, on average

// How hard a level tries. The fast levels (1 to 3) search hash chains
// for the longest match and parse lazily: a match is taken unless the next
// position, or the one after, starts a better one. The others weigh every
// match the binary tree finds in a cheapest-path parse at bit prices.
struct Effort {
    bool fast;        // lazy parse, no block refinement, quick codes
    // Fast levels.
    int chain;        // chain links followed per search
    int lazyBelow;    // a match shorter than this waits for the next position (0: greedy)
    int goodLength;   // while waiting on a match this long, follow a quarter of the chain
    int secondBelow;  // a match shorter than this also waits for the position after next,
                      // following half the chain there
    // Every level: a match this long is taken without looking inside it.
    int niceLength;
    // Parsing levels.
    int depth;        // tree nodes per search
    int passes;       // parses of a segment with refined prices
    int blockPasses;  // parses of a block with its own prices (at most)
    // Every level: the block splitter's smallest block (in symbols) and how
    // many cuts it weighs in a run of symbols at most (at least every
    // 16,384 / cuts symbols).
    int minBlock;
    int cuts;
};

// Each level searches deeper or parses more often than the one below it.
// Level 3 is gzip -9's way (lazy matching over bounded chains, a good-enough
// length) with a look two positions ahead for short matches and finer
// blocks: against per-file gzip -9 on text, ELF and C headers, whole and in
// 26,624-byte pieces, 0.45 to 0.95 times the CPU for 0.985 to 1.0 times the
// size. Finer blocks pay there: a smallest block of 256 symbols in place
// of 512 saved 0.1% on headers for 3% more time; a longer chain (1,024)
// 0.03% for 15%. Past level 9 the parse has settled, and what is left lies
// in the blocks:
// level 10 cuts them finer and weighs four times the cuts (0.07% on text,
// 0.12% on binaries), besides searching deeper and parsing more often. More
// passes buy little: sixteen block passes in place of eight saved 0.01%
// for 80% more time, a second round of cutting and parsing the parsed
// blocks 0.02% for 70% more, and parses started from the lazy parse's
// prices or from shaken prices nothing.
Effort effortFor(int level)
{
    //                  fast   chain lazy good second nice depth passes block  minBlock cuts
    switch (level) {
    case 1: return {true, 8, 0, 0, 0, 32, 0, 0, 0, 512, 128};
    case 2: return {true, 64, 64, 16, 0, 128, 0, 0, 0, 512, 128};
    case 3: return {true, 384, 64, 16, 8, 258, 0, 0, 0, 256, 1024};
    case 4: return {false, 0, 0, 0, 0, 48, 12, 2, 0, 512, 128};
    case 5: return {false, 0, 0, 0, 0, 64, 24, 2, 1, 512, 128};
    case 6: return {false, 0, 0, 0, 0, 96, 32, 2, 1, 512, 128};
    case 7: return {false, 0, 0, 0, 0, 96, 48, 2, 2, 512, 128};
    case 8: return {false, 0, 0, 0, 0, 128, 64, 2, 2, 512, 128};
    case 9: return {false, 0, 0, 0, 0, 128, 64, 3, 2, 512, 128};
    default: return {false, 0, 0, 0, 0, 256, 256, 4, 8, 256, 512};
    }
}

// Bytes that take this many bits a byte as plain bytes are compressed
// already, or near enough: what shrinks them is the code of their bytes
// and the odd long match, which any search finds. Every level takes them
// greedily over short chains, in blocks as long as they may be, so that
// what ends up stored costs little (about gzip -9's time on .gz and .png
// files, for as many bytes; level 9 took 5 to 8 times that for 0.03% less;
// cutting blocks saved 0.01% for a third more time).
constexpr double NEAR_RANDOM_BITS = 7.8;
constexpr Effort NEAR_RANDOM_EFFORT{true, 8, 0, 0, 0, 32, 0, 0, 0, 1 << 20, 1};

// What a far match is worth depends on what literals cost: in text (up
// to LITERAL_TEXT_BITS bits a byte, as plain bytes) a length-3 match
// farther than 1,024 bytes back costs more than its literals, and one
// byte more is worth 4 position classes; in binary data 4,096 and 6.
constexpr double LITERAL_TEXT_BITS = 6.0;
struct FarRule {
    uint16_t farForThree;
    int classesPerByte;
};
constexpr FarRule TEXT_RULE{1024, 4}, BINARY_RULE{4096, 6};

// The bits per byte of data as plain bytes in an ideal code.
double entropy(const uint8_t* data, size_t size)
{
    uint32_t freq[4][256] = {};  // four tables, so that equal neighbours do not wait on each other
    size_t i = 0;
    for (; i + 4 <= size; i += 4) {
        freq[0][data[i]]++;
        freq[1][data[i + 1]]++;
        freq[2][data[i + 2]]++;
        freq[3][data[i + 3]]++;
    }
    for (; i < size; i++)
        freq[0][data[i]]++;
    double bits = 0;
    for (int c = 0; c < 256; c++)
        if (uint32_t f = freq[0][c] + freq[1][c] + freq[2][c] + freq[3][c])
            bits += f * std::log2((double)size / f);
    return size ? bits / size : 0;
}

// Bit prices of literals, match lengths and position classes (with their
// extra bits).
struct Prices {
    uint32_t literal[256];
    uint32_t length[MAX_MATCH + 1];
    uint32_t positionClass[POSITION_CODE_COUNT];

    uint32_t distancePrice(int distance) const
    {
        return positionClass[lzh::positionClass((unsigned)distance - 1)];
    }
};

Prices startingPrices(const uint8_t* data, size_t size)
{
    Prices p;
    uint32_t freq[256] = {};
    for (size_t i = 0; i < size; i++)
        freq[data[i]]++;
    for (int c = 0; c < 256; c++) {
        double bits = freq[c] ? std::log2((double)size / freq[c]) : 12.0;
        p.literal[c] = (uint32_t)(std::clamp(bits, 1.0, 16.0) * PRICE_UNIT);
    }
    for (int len = 0; len <= MAX_MATCH; len++)
        p.length[len] = (uint32_t)((5.0 + std::log2((double)std::max(len - 1, 1))) * PRICE_UNIT);
    for (int c = 0; c < POSITION_CODE_COUNT; c++)
        p.positionClass[c] = (uint32_t)((4 + extraBits(c)) * PRICE_UNIT);
    return p;
}

// How often each symbol and each position class stands in a run of symbols.
struct SymbolCounts {
    uint32_t symbol[SYMBOL_COUNT] = {};
    uint32_t positionClass[POSITION_CODE_COUNT] = {};
    size_t matches = 0;
};

SymbolCounts countSymbols(const Symbol* symbols, size_t count)
{
    SymbolCounts n;
    for (size_t i = 0; i < count; i++) {
        n.symbol[symbols[i].code]++;
        if (isMatch(symbols[i])) {
            n.positionClass[positionClass(symbols[i].position)]++;
            n.matches++;
        }
    }
    return n;
}

// Prices from the symbols' own statistics: the bits each symbol would
// take in an ideal code of their frequencies; an unused symbol is priced a
// little above the rarest one could be.
Prices pricesOf(const Symbol* symbols, size_t count)
{
    SymbolCounts n = countSymbols(symbols, count);
    const uint32_t* symbolFreq = n.symbol;
    const uint32_t* classFreq = n.positionClass;
    size_t matches = n.matches;
    auto price = [](uint32_t f, size_t total) {
        double bits = f ? std::log2((double)total / f) : std::log2((double)total + 1) + 2.0;
        return (uint32_t)(std::clamp(bits, 0.5, 18.0) * PRICE_UNIT + 0.5);
    };
    Prices p;
    for (int c = 0; c < 256; c++)
        p.literal[c] = price(symbolFreq[c], count);
    for (int len = 0; len <= MAX_MATCH; len++)
        p.length[len] = len < MIN_MATCH ? 0 : price(symbolFreq[len + MATCH_BASE], count);
    for (int c = 0; c < POSITION_CODE_COUNT; c++)
        p.positionClass[c] = price(classFreq[c], matches) + extraBits(c) * PRICE_UNIT;
    return p;
}

// Prices from the code lengths the symbols would get; an unused symbol is
// priced a little above the rarest used one.
Prices codePricesOf(const Symbol* symbols, size_t count)
{
    SymbolCounts n = countSymbols(symbols, count);
    std::vector<uint32_t> symbolFreq(n.symbol, n.symbol + SYMBOL_COUNT);
    std::vector<uint32_t> classFreq(n.positionClass, n.positionClass + POSITION_CODE_COUNT);
    size_t matches = n.matches;
    std::vector<uint8_t> symbolLen = limitedCodeLengths(symbolFreq, MAX_CODE_BITS);
    std::vector<uint8_t> classLen = limitedCodeLengths(classFreq, MAX_CODE_BITS);
    auto unused = [](size_t total) {
        return (uint32_t)(std::clamp(std::log2((double)total + 1) + 2.0, 5.0, 18.0) * PRICE_UNIT);
    };
    Prices p;
    for (int c = 0; c < 256; c++)
        p.literal[c] = symbolLen[c] ? symbolLen[c] * PRICE_UNIT : unused(count);
    for (int len = 0; len <= MAX_MATCH; len++) {
        int code = len + MATCH_BASE;
        p.length[len] = len < MIN_MATCH ? 0
                        : symbolLen[code] ? symbolLen[code] * PRICE_UNIT : unused(count);
    }
    for (int c = 0; c < POSITION_CODE_COUNT; c++)
        p.positionClass[c] = (classLen[c] ? classLen[c] * PRICE_UNIT : unused(matches))
                             + extraBits(c) * PRICE_UNIT;
    return p;
}

// The bits of one segment: whole bytes, the last one holding `bits` % 8
// bits at its top when the count is not a multiple of 8.
struct SegmentBits {
    std::vector<uint8_t> bytes;
    uint64_t bits = 0;
};

// Compresses data[history, size): the bytes before `history` are only
// there to be matched.
struct Histogram;

class Compressor {
public:
    Compressor(const uint8_t* data, size_t history, size_t size, const Effort& effort)
        : data_(data), history_(history), size_(size), effort_(effort)
    {
    }

    SegmentBits run()
    {
        entropy_ = entropy(data_ + history_, size_ - history_);
        if (entropy_ >= NEAR_RANDOM_BITS)
            effort_ = NEAR_RANDOM_EFFORT;
        if (effort_.fast) {
            writeSymbols(lazyParse(history_, size_), history_);
        } else {
            finder_.reset(new MatchFinder(data_, size_, effort_.depth));
            for (size_t pos = 0; pos < history_; pos++)
                finder_->skip(pos);
            compressSegment(history_, size_);
        }
        SegmentBits s;
        s.bits = out_.bitCount();
        s.bytes = out_.finish();
        return s;
    }

private:
    void gatherMatches(size_t begin, size_t end);
    std::vector<Symbol> parse(size_t begin, size_t end, const Prices& prices);
    std::vector<Symbol> lazyParse(size_t begin, size_t end);
    void compressSegment(size_t begin, size_t end);
    void writeSymbols(const std::vector<Symbol>& symbols, size_t begin);
    void splitBlocks(const std::vector<Symbol>& symbols, size_t first, size_t last,
                     std::vector<size_t>& cuts, const Histogram* known = nullptr);
    void refineBlock(std::vector<Symbol>& block, size_t begin, size_t end);
    void writeBlocks(const std::vector<Symbol>& symbols);

    const uint8_t* data_;
    size_t history_;
    size_t size_;
    Effort effort_;
    double entropy_ = 0;  // of the segment's bytes as plain bytes, in bits a byte
    std::unique_ptr<MatchFinder> finder_;
    BitWriter out_;

    // Matches of the current segment: those at position segment + i are
    // matches_[matchStart_[i] .. matchStart_[i + 1] - 1].
    size_t segment_ = 0;
    std::vector<uint32_t> matchStart_;
    std::vector<Match> matches_;
};

void Compressor::gatherMatches(size_t begin, size_t end)
{
    segment_ = begin;
    matches_.clear();
    matchStart_.assign(end - begin + 1, 0);
    size_t skipUntil = begin;
    for (size_t pos = begin; pos < end; pos++) {
        matchStart_[pos - begin] = (uint32_t)matches_.size();
        if (pos < skipUntil) {
            finder_->skip(pos);
            continue;
        }
        const size_t before = matches_.size();
        if (finder_->find(pos, matches_) > 0) {
            // Past the budget only the longest match of a position is kept.
            if (matches_.size() > MATCH_BUDGET * (end - begin) && matches_.size() - before > 1) {
                matches_[before] = matches_.back();
                matches_.resize(before + 1);
            }
            int longest = matches_.back().length;
            if (longest >= effort_.niceLength)
                skipUntil = pos + longest;
        }
    }
    matchStart_[end - begin] = (uint32_t)matches_.size();
}

// The cheapest sequence of literals and matches for data[begin, end) at
// these prices; matches may reach back before begin but not past end.
std::vector<Symbol> Compressor::parse(size_t begin, size_t end, const Prices& prices)
{
    const size_t n = end - begin;
    std::vector<uint32_t> cost(n + 1, std::numeric_limits<uint32_t>::max());
    std::vector<Match> step(n + 1, Match{1, 0});  // how each position is reached
    cost[0] = 0;
    for (size_t i = 0; i < n; i++) {
        const size_t pos = begin + i;
        const uint32_t here = cost[i];
        uint32_t c = here + prices.literal[data_[pos]];
        if (c < cost[i + 1]) {
            cost[i + 1] = c;
            step[i + 1] = Match{1, 0};
        }
        const size_t room = n - i;
        const Match* m = matches_.data() + matchStart_[pos - segment_];
        const Match* mEnd = matches_.data() + matchStart_[pos - segment_ + 1];
        size_t len = MIN_MATCH;
        for (; m != mEnd && len <= room; m++) {
            const uint32_t positionPrice = prices.distancePrice(m->distance);
            const size_t top = std::min<size_t>(m->length, room);
            for (; len <= top; len++) {
                c = here + prices.length[len] + positionPrice;
                if (c < cost[i + len]) {
                    cost[i + len] = c;
                    step[i + len] = Match{(uint16_t)len, m->distance};
                }
            }
        }
    }
    std::vector<Symbol> symbols;
    for (size_t i = n; i > 0;) {
        const Match& s = step[i];
        if (s.length == 1)
            symbols.push_back(literal(data_[begin + i - 1]));
        else
            symbols.push_back(match(s.length, s.distance - 1));
        i -= s.length;
    }
    std::reverse(symbols.begin(), symbols.end());
    return symbols;
}

// f * log2(f), and how much it grows from f to f + 1, from tables for
// the counts of a block.
struct FLogFTable {
    static constexpr size_t SIZE = 1 << 16;
    float value[SIZE];
    float step[SIZE - 1];
    FLogFTable()
    {
        value[0] = 0;
        for (size_t i = 1; i < SIZE; i++)
            value[i] = (float)((double)i * std::log2((double)i));
        for (size_t i = 0; i + 1 < SIZE; i++)
            step[i] = value[i + 1] - value[i];
    }
};
const FLogFTable fLogFTable;

inline double fLogF(uint32_t f)
{
    return f < FLogFTable::SIZE ? fLogFTable.value[f] : (double)f * std::log2((double)f);
}
inline double fLogFStep(uint32_t f)
{
    return f + 1 < FLogFTable::SIZE ? fLogFTable.step[f] : fLogF(f + 1) - fLogF(f);
}

// Estimated bits of a block with these frequencies: the entropy of its
// symbols and position classes, and a rough price for its header. Extra
// position bits do not depend on the cuts and are left out. Kept up to
// date as symbols come and go: sum f log2(total / f) is
// total log2 total - sum f log2 f.
struct Histogram {
    uint32_t symbol[SYMBOL_COUNT] = {};
    uint32_t position[POSITION_CODE_COUNT] = {};
    uint32_t symbols = 0, matches = 0;
    int usedSymbols = 0, usedPositions = 0;
    double symbolFLogF = 0, positionFLogF = 0;

    static void up(uint32_t& f, int& used, double& sum)
    {
        sum += fLogFStep(f);
        used += f == 0;
        f++;
    }
    static void down(uint32_t& f, int& used, double& sum)
    {
        f--;
        sum -= fLogFStep(f);
        used -= f == 0;
    }
    void add(const Symbol& s)
    {
        up(symbol[s.code], usedSymbols, symbolFLogF);
        symbols++;
        if (isMatch(s)) {
            up(position[positionClass(s.position)], usedPositions, positionFLogF);
            matches++;
        }
    }
    void remove(const Symbol& s)
    {
        down(symbol[s.code], usedSymbols, symbolFLogF);
        symbols--;
        if (isMatch(s)) {
            down(position[positionClass(s.position)], usedPositions, positionFLogF);
            matches--;
        }
    }
    // The counts of a less those of b, its sums worked out afresh.
    static Histogram difference(const Histogram& a, const Histogram& b)
    {
        Histogram d;
        for (int i = 0; i < SYMBOL_COUNT; i++)
            d.symbol[i] = a.symbol[i] - b.symbol[i];
        for (int i = 0; i < POSITION_CODE_COUNT; i++)
            d.position[i] = a.position[i] - b.position[i];
        d.symbols = a.symbols - b.symbols;
        d.matches = a.matches - b.matches;
        d.recount();
        return d;
    }
    void recount()
    {
        usedSymbols = usedPositions = 0;
        symbolFLogF = positionFLogF = 0;
        for (uint32_t f : symbol) {
            usedSymbols += f != 0;
            symbolFLogF += fLogF(f);
        }
        for (uint32_t f : position) {
            usedPositions += f != 0;
            positionFLogF += fLogF(f);
        }
    }
    // A block's header and the decoder's table for it cost about as much
    // as a header of 164 bits: with 100, the splitter cut 15% to 20% more
    // blocks, which made the lazy levels' output 0.01% to 0.04% larger, the
    // others' as small within 0.01%, and decoding 1.5% slower.
    static constexpr double HEADER_BITS = 164.0;
    double bits() const
    {
        return HEADER_BITS + fLogF(symbols) - symbolFLogF + 3.0 * usedSymbols + fLogF(matches) -
               positionFLogF + 4.0 * usedPositions;
    }
};

void Compressor::splitBlocks(const std::vector<Symbol>& symbols, size_t first, size_t last,
                             std::vector<size_t>& cuts, const Histogram* known)
{
    const size_t minBlock = (size_t)effort_.minBlock;
    const size_t count = last - first;
    if (count < 2 * minBlock)
        return;
    Histogram left, right;
    if (known) {
        right = *known;
    } else {
        for (size_t i = first; i < last; i++)
            right.add(symbols[i]);
    }
    const Histogram all = right;
    const double whole = right.bits();
    const size_t stride = std::max<size_t>(16384 / effort_.cuts, count / effort_.cuts);
    double best = whole;
    size_t bestCut = 0;
    size_t at = first;
    for (size_t cut = first + minBlock; cut + minBlock <= last; cut += stride) {
        for (; at < cut; at++) {
            left.add(symbols[at]);
            right.remove(symbols[at]);
        }
        double bits = left.bits() + right.bits();
        if (bits < best) {
            best = bits;
            bestCut = cut;
        }
    }
    if (bestCut == 0 || best > whole)
        return;
    // The left side at the best cut: the last one less what lies past it.
    while (at > bestCut)
        left.remove(symbols[--at]);
    Histogram bestLeft = left;
    const Histogram bestRight = Histogram::difference(all, bestLeft);
    bestLeft.recount();
    splitBlocks(symbols, first, bestCut, cuts, &bestLeft);
    cuts.push_back(bestCut);
    splitBlocks(symbols, bestCut, last, cuts, &bestRight);
}

void Compressor::writeBlocks(const std::vector<Symbol>& symbols)
{
    // Even pieces, none above the block limit.
    const size_t pieces = (symbols.size() + MAX_BLOCK_SYMBOLS - 1) / MAX_BLOCK_SYMBOLS;
    size_t done = 0;
    for (size_t k = 0; k < pieces; k++) {
        size_t next = symbols.size() * (k + 1) / pieces;
        writeBlock(out_, symbols.data() + done, next - done, !effort_.fast);
        done = next;
    }
}

// Parses a block's bytes again with the block's own prices, a number of
// times that the level sets; then as often again starting from the prices of plain
// literals, which escapes parses that talked themselves into many short
// matches (in near-random data every price model drawn from such a parse
// favours them). Keeps the smallest block.
void Compressor::refineBlock(std::vector<Symbol>& block, size_t begin, size_t end)
{
    uint64_t bits = blockBits(block.data(), block.size());
    auto improve = [&](std::vector<Symbol> start) {
        for (int pass = 0; pass < effort_.blockPasses; pass++) {
            // Ideal and real code lengths by turns: each model leads the
            // parse out of the other's dead ends.
            const Prices prices = pass % 2 ? codePricesOf(start.data(), start.size())
                                           : pricesOf(start.data(), start.size());
            std::vector<Symbol> again = parse(begin, end, prices);
            if (again.size() > MAX_BLOCK_SYMBOLS)
                return;
            uint64_t againBits = blockBits(again.data(), again.size());
            if (againBits < bits) {
                block = again;
                bits = againBits;
            }
            start.swap(again);
        }
    };
    improve(block);
    // Plain literals cost about the bytes' entropy; skip them where the
    // parse is well below that.
    uint32_t freq[256] = {};
    for (size_t i = begin; i < end; i++)
        freq[data_[i]]++;
    double entropy = 0;
    for (uint32_t f : freq)
        if (f)
            entropy += f * std::log2((double)(end - begin) / f);
    if (end - begin <= MAX_BLOCK_SYMBOLS && (double)bits > 0.9 * entropy) {
        std::vector<Symbol> literals;
        for (size_t i = begin; i < end; i++)
            literals.push_back(literal(data_[i]));
        uint64_t literalBits = blockBits(literals.data(), literals.size());
        if (literalBits < bits) {
            block = literals;
            bits = literalBits;
        }
        improve(literals);
    }
}

void Compressor::compressSegment(size_t begin, size_t end)
{
    gatherMatches(begin, end);
    std::vector<Symbol> symbols = parse(begin, end, startingPrices(data_ + begin, end - begin));
    for (int pass = 1; pass < effort_.passes; pass++)
        symbols = parse(begin, end, pricesOf(symbols.data(), symbols.size()));
    writeSymbols(symbols, begin);
}

// What a match is worth to the lazy parse: its length, less its position
// class per LAZY_CLASSES_PER_BYTE bytes (a byte more is worth its literal
// only when it lies not much farther).
constexpr int LAZY_CLASSES_PER_BYTE = 3;
constexpr int LAZY_SECOND_GAIN = 3;
inline int lazyGain(const Match& m)
{
    return m.length * LAZY_CLASSES_PER_BYTE - positionClass(m.distance - 1u);
}

// Parses data[begin, end) lazily over hash chains.
std::vector<Symbol> Compressor::lazyParse(size_t begin, size_t end)
{
    ChainFinder finder(data_, end);
    size_t inserted = 0;  // positions below this are in the chains
    auto insertTo = [&](size_t last) {
        for (; inserted <= last; inserted++)
            finder.insert(inserted);
    };
    std::vector<Symbol> symbols;
    symbols.reserve((entropy_ >= NEAR_RANDOM_BITS ? end - begin : (end - begin) / 4) + 16);
    const FarRule rule = entropy_ <= LITERAL_TEXT_BITS ? TEXT_RULE : BINARY_RULE;
    auto search = [&](size_t pos, int atLeast, int chain) {
        insertTo(pos);
        if (!finder.anyBefore(pos))
            return Match{0, 0};
        Match m = finder.longest(pos, std::min<size_t>(MAX_MATCH, end - pos), atLeast, chain,
                                 effort_.niceLength, rule.classesPerByte);
        if (m.length == MIN_MATCH && m.distance > rule.farForThree)
            m.length = 0;
        return m;
    };
    size_t pos = begin;
    while (pos < end) {
        Match m = search(pos, 0, effort_.chain);
        if (m.length == 0) {
            symbols.push_back(literal(data_[pos++]));
            continue;
        }
        // Wait while the next position, or for a short match the one after,
        // starts a better match: longer by more than it lies farther.
        while (m.length < effort_.lazyBelow && pos + 1 < end) {
            const int chain = m.length >= effort_.goodLength ? effort_.chain / 4 : effort_.chain;
            int skipped = 1;
            Match next = search(pos + 1, m.length, chain);
            if (!(next.length && lazyGain(next) > lazyGain(m)) && m.length < effort_.secondBelow &&
                pos + 2 < end) {
                skipped = 2;
                next = search(pos + 2, m.length, chain / 2);
                // Two literals against one more byte of match: a little more gain.
                if (next.length && lazyGain(next) <= lazyGain(m) + LAZY_SECOND_GAIN)
                    next.length = 0;
            }
            if (!next.length || lazyGain(next) <= lazyGain(m))
                break;
            for (; skipped > 0; skipped--)
                symbols.push_back(literal(data_[pos++]));
            m = next;
        }
        symbols.push_back(match(m.length, m.distance - 1));
        pos += m.length;
        insertTo(pos - 1);
    }
    return symbols;
}

// Cuts the symbols of data[begin, ...) into blocks where the statistics
// change, refines each block when the level asks for it, and writes them.
void Compressor::writeSymbols(const std::vector<Symbol>& symbols, size_t begin)
{
    std::vector<size_t> cuts;
    splitBlocks(symbols, 0, symbols.size(), cuts);
    cuts.push_back(symbols.size());
    // Even pieces where a block would pass the block limit.
    std::vector<size_t> limited;
    size_t from = 0;
    for (size_t cut : cuts) {
        size_t pieces = (cut - from + MAX_BLOCK_SYMBOLS - 1) / MAX_BLOCK_SYMBOLS;
        for (size_t k = 1; k <= pieces; k++)
            limited.push_back(from + (cut - from) * k / pieces);
        from = cut;
    }
    cuts.swap(limited);

    size_t first = 0, pos = begin;
    for (size_t cut : cuts) {
        std::vector<Symbol> block(symbols.begin() + first, symbols.begin() + cut);
        size_t blockEnd = pos;
        for (const Symbol& s : block)
            blockEnd += isMatch(s) ? matchLength(s) : 1;
        if (block.size() <= MAX_BLOCK_SYMBOLS && effort_.blockPasses > 0)
            refineBlock(block, pos, blockEnd);
        writeBlocks(block);
        first = cut;
        pos = blockEnd;
    }
}

SegmentBits compressSegmentOf(const uint8_t* data, size_t history, size_t size, int level)
{
    return Compressor(data, history, size, effortFor(level)).run();
}

} // namespace

// The input waits in `buffer`: the history of the next segment, then the
// bytes not yet compressed. Segments are SEGMENT_SIZE bytes, but the last
// one takes the rest when that is under one and a half segments, so no
// segment is short but a lone one; the cuts depend on the input's size
// alone. Segments ready are compressed `threads` at a time and their bits
// sent in order.
struct StreamCompressor::State {
    CompressOptions options;
    Sink sink;
    std::vector<uint8_t> buffer;
    size_t history = 0;  // bytes of buffer before the pending ones

    struct Job {
        std::vector<uint8_t> bytes;  // history, then the segment
        size_t history;
    };
    std::vector<Job> jobs;

    uint64_t in = 0, out = 0;
    uint8_t carry = 0;  // the output's last byte while it is not full
    int carryBits = 0;
    bool finished = false;

    size_t pending() const { return buffer.size() - history; }

    void cut(size_t length)
    {
        const size_t start = history > (size_t)WINDOW_SIZE ? history - WINDOW_SIZE : 0;
        Job job;
        job.bytes.assign(buffer.begin() + start, buffer.begin() + history + length);
        job.history = history - start;
        jobs.push_back(std::move(job));
        // Keep the window's worth of bytes before the rest as its history.
        const size_t next = history + length;
        const size_t keep = std::min<size_t>(next, WINDOW_SIZE);
        buffer.erase(buffer.begin(), buffer.begin() + (next - keep));
        history = keep;
        if ((int)jobs.size() >= std::max(1, options.threads))
            runJobs();
    }

    void runJobs()
    {
        const int level = options.level;
        std::vector<SegmentBits> done(jobs.size());
        if (jobs.size() == 1) {
            done[0] = compressSegmentOf(jobs[0].bytes.data(), jobs[0].history,
                                        jobs[0].bytes.size(), level);
        } else {
            std::vector<std::future<SegmentBits>> running;
            for (const Job& j : jobs)
                running.push_back(std::async(std::launch::async, [&j, level] {
                    return compressSegmentOf(j.bytes.data(), j.history, j.bytes.size(), level);
                }));
            for (size_t i = 0; i < running.size(); i++)
                done[i] = running[i].get();
        }
        jobs.clear();
        for (const SegmentBits& s : done)
            emit(s);
    }

    // Appends a segment's bits behind those sent so far.
    void emit(const SegmentBits& s)
    {
        if (carryBits == 0 && s.bits % 8 == 0) {
            send(s.bytes);
            return;
        }
        if (carryBits == 0) {  // all but the last byte, which is carried
            std::vector<uint8_t> whole(s.bytes.begin(), s.bytes.end() - 1);
            carry = s.bytes.back() & (uint8_t)(0xFF00u >> (s.bits % 8));
            carryBits = (int)(s.bits % 8);
            send(whole);
            return;
        }
        std::vector<uint8_t> whole;
        whole.reserve(s.bytes.size() + 1);
        uint64_t left = s.bits;
        for (uint8_t b : s.bytes) {
            const int n = left >= 8 ? 8 : (int)left;
            left -= n;
            // n bits at the top of b join carryBits bits at the top of carry.
            const unsigned joined = ((unsigned)carry << 8) | ((unsigned)(b & (0xFF00u >> n)) << 8 >> carryBits);
            carryBits += n;
            if (carryBits >= 8) {
                whole.push_back((uint8_t)(joined >> 8));
                carryBits -= 8;
                carry = (uint8_t)joined;
            } else {
                carry = (uint8_t)(joined >> 8);
            }
        }
        send(whole);
    }

    void send(const std::vector<uint8_t>& bytes)
    {
        if (bytes.empty())
            return;
        out += bytes.size();
        sink(bytes.data(), bytes.size());
    }
};

StreamCompressor::StreamCompressor(const CompressOptions& options, Sink sink)
    : state_(new State)
{
    state_->options = options;
    state_->options.level = std::clamp(options.level, MIN_LEVEL, MAX_LEVEL);
    state_->sink = std::move(sink);
}

StreamCompressor::~StreamCompressor() = default;

void StreamCompressor::write(const uint8_t* data, size_t size)
{
    State& s = *state_;
    if (s.finished)
        throw std::logic_error("StreamCompressor::write after finish");
    if (s.in + size >= 0xFFFFFFFFull)
        throw std::length_error("input too large to compress");  // the format's sizes are 32-bit
    s.in += size;
    constexpr size_t HOLD = SEGMENT_SIZE + SEGMENT_SIZE / 2;  // more than this: cut a segment
    while (size > 0) {
        const size_t room = HOLD + 1 - s.pending();
        const size_t n = std::min(room, size);
        s.buffer.insert(s.buffer.end(), data, data + n);
        data += n;
        size -= n;
        if (s.pending() > HOLD)
            s.cut(SEGMENT_SIZE);
    }
}

void StreamCompressor::finish()
{
    State& s = *state_;
    if (s.finished)
        return;
    s.finished = true;
    if (s.pending() >= SEGMENT_SIZE + SEGMENT_SIZE / 2)
        s.cut(SEGMENT_SIZE);
    if (s.pending() > 0)
        s.cut(s.pending());
    if (!s.jobs.empty())
        s.runJobs();
    if (s.carryBits > 0) {
        s.send({s.carry});
        s.carryBits = 0;
    }
    s.buffer.clear();
    s.buffer.shrink_to_fit();
}

uint64_t StreamCompressor::bytesIn() const { return state_->in; }
uint64_t StreamCompressor::bytesOut() const { return state_->out; }

std::vector<uint8_t> compress(const uint8_t* data, size_t size, const CompressOptions& options)
{
    std::vector<uint8_t> out;
    StreamCompressor c(options, [&out](const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); });
    c.write(data, size);
    c.finish();
    return out;
}

} // namespace qez
