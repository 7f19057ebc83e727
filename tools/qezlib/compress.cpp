// The compressor of qezpack. The input is cut into segments, each
// compressed on its own with the window's worth of bytes before it as
// history; for each segment the match finder lists every match at every
// position, a
// shortest-path parse over bit prices picks literals and matches, the
// prices are refined from the parse's own statistics, the symbols are cut
// into blocks where the statistics change, and each block is parsed once
// more with its own prices before it is written.
#include "qezlib/compress.h"
#include "qezlib/lzh.h"
#include "qezlib/matcher.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <future>
#include <limits>
#include <stdexcept>

namespace qez {
using namespace lzh;

namespace {

constexpr size_t SEGMENT_SIZE = 1 << 20;  // input bytes parsed together
constexpr unsigned PRICE_UNIT = 16;       // prices are in sixteenths of a bit

struct Effort {
    int depth;        // tree nodes per search
    int niceLength;   // a match this long is taken without looking inside it
    int passes;       // parses of a segment with refined prices
    int blockPasses;  // parses of a block with its own prices
};

Effort effortFor(int level)
{
    if (level <= 1)
        return {8, 32, 1, 0};
    if (level <= 5)
        return {24, 64, 2, 1};
    return {64, 128, 3, 2};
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

// Prices from the code lengths the symbols would get; an unused symbol is
// priced a little above the rarest used one.
Prices pricesOf(const Symbol* symbols, size_t count)
{
    std::vector<uint32_t> symbolFreq(SYMBOL_COUNT, 0), classFreq(POSITION_CODE_COUNT, 0);
    size_t matches = 0;
    for (size_t i = 0; i < count; i++) {
        symbolFreq[symbols[i].code]++;
        if (isMatch(symbols[i])) {
            classFreq[positionClass(symbols[i].position)]++;
            matches++;
        }
    }
    std::vector<uint8_t> symbolLen = limitedCodeLengths(symbolFreq, MAX_CODE_BITS);
    std::vector<uint8_t> classLen = limitedCodeLengths(classFreq, MAX_CODE_BITS);
    auto unused = [](size_t total) {
        return (uint32_t)(std::clamp(std::log2((double)total + 1) + 2.0, 5.0, 18.0) * PRICE_UNIT);
    };
    Prices p;
    for (int c = 0; c < 256; c++)
        p.literal[c] = symbolLen[c] ? symbolLen[c] * PRICE_UNIT : unused(count);
    for (int len = 0; len <= MAX_MATCH; len++) {
        int code = len + 253;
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
class Compressor {
public:
    Compressor(const uint8_t* data, size_t history, size_t size, const Effort& effort)
        : data_(data), history_(history), size_(size), effort_(effort),
          finder_(data, size, effort.depth)
    {
    }

    SegmentBits run()
    {
        for (size_t pos = 0; pos < history_; pos++)
            finder_.skip(pos);
        compressSegment(history_, size_);
        SegmentBits s;
        s.bits = out_.bitCount();
        s.bytes = out_.finish();
        return s;
    }

private:
    void gatherMatches(size_t begin, size_t end);
    std::vector<Symbol> parse(size_t begin, size_t end, const Prices& prices);
    void compressSegment(size_t begin, size_t end);
    void splitBlocks(const std::vector<Symbol>& symbols, size_t first, size_t last,
                     std::vector<size_t>& cuts);
    void refineBlock(std::vector<Symbol>& block, size_t begin, size_t end);
    void writeBlocks(const std::vector<Symbol>& symbols);

    const uint8_t* data_;
    size_t history_;
    size_t size_;
    Effort effort_;
    MatchFinder finder_;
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
            finder_.skip(pos);
            continue;
        }
        if (finder_.find(pos, matches_) > 0) {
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

// Estimated bits of a block with these frequencies: the entropy of its
// symbols and position classes, and a rough price for its header. Extra
// position bits do not depend on the cuts and are left out.
struct Histogram {
    std::vector<uint32_t> symbol = std::vector<uint32_t>(SYMBOL_COUNT, 0);
    std::vector<uint32_t> position = std::vector<uint32_t>(POSITION_CODE_COUNT, 0);
    uint32_t symbols = 0, matches = 0;

    void add(const Symbol& s, int sign)
    {
        symbol[s.code] += sign;
        symbols += sign;
        if (isMatch(s)) {
            position[positionClass(s.position)] += sign;
            matches += sign;
        }
    }
    double bits() const
    {
        double total = 100.0;
        auto part = [&](const std::vector<uint32_t>& f, uint32_t sum, double headerPerSymbol) {
            for (uint32_t x : f)
                if (x)
                    total += x * std::log2((double)sum / x) + headerPerSymbol;
        };
        part(symbol, symbols, 3.0);
        part(position, matches, 4.0);
        return total;
    }
};

void Compressor::splitBlocks(const std::vector<Symbol>& symbols, size_t first, size_t last,
                             std::vector<size_t>& cuts)
{
    constexpr size_t MIN_BLOCK = 512;
    const size_t count = last - first;
    if (count < 2 * MIN_BLOCK)
        return;
    Histogram left, right;
    for (size_t i = first; i < last; i++)
        right.add(symbols[i], 1);
    const double whole = right.bits();
    const size_t stride = std::max<size_t>(128, count / 128);
    double best = whole;
    size_t bestCut = 0;
    size_t at = first;
    for (size_t cut = first + MIN_BLOCK; cut + MIN_BLOCK <= last; cut += stride) {
        for (; at < cut; at++) {
            left.add(symbols[at], 1);
            right.add(symbols[at], -1);
        }
        double bits = left.bits() + right.bits();
        if (bits < best) {
            best = bits;
            bestCut = cut;
        }
    }
    if (bestCut == 0 || best > whole)
        return;
    splitBlocks(symbols, first, bestCut, cuts);
    cuts.push_back(bestCut);
    splitBlocks(symbols, bestCut, last, cuts);
}

void Compressor::writeBlocks(const std::vector<Symbol>& symbols)
{
    // Even pieces, none above the block limit.
    const size_t pieces = (symbols.size() + MAX_BLOCK_SYMBOLS - 1) / MAX_BLOCK_SYMBOLS;
    size_t done = 0;
    for (size_t k = 0; k < pieces; k++) {
        size_t next = symbols.size() * (k + 1) / pieces;
        writeBlock(out_, symbols.data() + done, next - done);
        done = next;
    }
}

// Parses a block's bytes again with the block's own prices while that
// makes it smaller; then once more starting from the prices of plain
// literals, which escapes parses that talked themselves into many short
// matches (in near-random data every price model drawn from such a parse
// favours them). Keeps the smallest block.
void Compressor::refineBlock(std::vector<Symbol>& block, size_t begin, size_t end)
{
    uint64_t bits = blockBits(block.data(), block.size());
    auto improve = [&](std::vector<Symbol> start) {
        for (int pass = 0; pass < effort_.blockPasses; pass++) {
            std::vector<Symbol> again = parse(begin, end, pricesOf(start.data(), start.size()));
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
