// The block writer: builds a block's three codes from its own frequencies
// and writes its header and symbols. The same routine counts bits, so the
// parser and the block splitter can price a block exactly.
#include "qezlib/lzh.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace qez::lzh {
namespace {

// Symbols of the length code: 0 one zero length, 1 a run of 3..18 zero
// lengths (4 extra bits), 2 a run of 20..531 (9 extra bits), 3..18 the
// lengths 1..16.
struct Token {
    uint8_t code;
    uint16_t extra;
};

constexpr int SHORT_RUN_BITS = 4;
constexpr int LONG_RUN_BITS = 9;

// One code of a block. `single` is the symbol of a code with only one used
// symbol, sent as a count of 0; such a code takes no bits per symbol.
struct Code {
    std::vector<uint8_t> lengths;
    std::vector<uint16_t> codes;
    int single = -1;

    void build(const std::vector<uint32_t>& freq)
    {
        int used = 0, last = 0;
        for (size_t i = 0; i < freq.size(); i++)
            if (freq[i]) {
                used++;
                last = (int)i;
            }
        lengths.assign(freq.size(), 0);
        codes.assign(freq.size(), 0);
        single = used <= 1 ? last : -1;
        if (used > 1) {
            lengths = limitedCodeLengths(freq, MAX_CODE_BITS);
            codes = canonicalCodes(lengths);
        }
    }
    int sentCount() const
    {
        int n = (int)lengths.size();
        while (n > 0 && lengths[n - 1] == 0)
            n--;
        return n;
    }
};

class BitCounter {
public:
    void put(uint32_t, int bits) { bits_ += (uint64_t)bits; }
    uint64_t bits_ = 0;
};

// The zero runs and lengths of the symbol code as length-code symbols;
// each run of zeros is split the cheapest way for the given token costs.
std::vector<Token> tokenize(const std::vector<uint8_t>& lengths, int count,
                            const std::array<unsigned, LENGTH_CODE_COUNT>& cost)
{
    int longest = 0;
    for (int i = 0, run = 0; i < count; i++) {
        run = lengths[i] ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    // best[k]: the cheapest bits for a run of k zeros, and the last piece.
    std::vector<unsigned> best(longest + 1, 0);
    std::vector<int> piece(longest + 1, 0);
    for (int k = 1; k <= longest; k++) {
        best[k] = best[k - 1] + cost[0];
        piece[k] = 1;
        for (int j = 3; j <= 18 && j <= k; j++) {
            unsigned c = best[k - j] + cost[1] + SHORT_RUN_BITS;
            if (c < best[k]) {
                best[k] = c;
                piece[k] = j;
            }
        }
        if (k >= 20 && cost[2] + LONG_RUN_BITS < best[k]) {
            best[k] = cost[2] + LONG_RUN_BITS;
            piece[k] = k;
        }
    }
    std::vector<Token> tokens;
    tokens.reserve(count);
    int i = 0;
    while (i < count) {
        if (lengths[i]) {
            tokens.push_back({(uint8_t)(lengths[i] + 2), 0});
            i++;
            continue;
        }
        int run = 0;
        while (i + run < count && lengths[i + run] == 0)
            run++;
        std::vector<Token> pieces;
        for (int k = run; k > 0; k -= piece[k]) {
            int j = piece[k];
            if (j == 1)
                pieces.push_back({0, 0});
            else if (j <= 18)
                pieces.push_back({1, (uint16_t)(j - 3)});
            else
                pieces.push_back({2, (uint16_t)(j - 20)});
        }
        tokens.insert(tokens.end(), pieces.rbegin(), pieces.rend());
        i += run;
    }
    return tokens;
}

unsigned tokenExtraBits(const Token& t)
{
    return t.code == 1 ? SHORT_RUN_BITS : t.code == 2 ? LONG_RUN_BITS : 0;
}

// A small code's lengths, as readSmallLengths reads them: a 5-bit count
// then the lengths (with the 2-bit zero run after `zeroRunAfter` lengths), or a
// count of 0 and the single symbol.
template <class Out>
void putSmallCode(Out& out, const Code& code, int zeroRunAfter)
{
    if (code.single >= 0) {
        out.put(0, 5);
        out.put((uint32_t)code.single, 5);
        return;
    }
    int n = code.sentCount();
    out.put((uint32_t)n, 5);
    int i = 0;
    while (i < n) {
        uint8_t len = code.lengths[i++];
        if (len < 7)
            out.put(len, 3);
        else
            out.put((1u << (len - 3)) - 2, len - 3);  // len - 4 one bits and a 0 bit
        if (i == zeroRunAfter) {
            int zeros = 0;
            while (i < 6 && i < n && code.lengths[i] == 0) {
                i++;
                zeros++;
            }
            out.put((uint32_t)zeros, 2);
        }
    }
}

struct BlockCodes {
    Code symbol, lengthCode, position;
    std::vector<Token> tokens;
    int symbolCount = 0;  // lengths sent for the symbol code
};

uint64_t lengthSectionBits(const Code& lengthCode, const std::vector<Token>& tokens)
{
    BitCounter counter;
    putSmallCode(counter, lengthCode, LENGTH_CODE_ZERO_RUN_AFTER);
    uint64_t bits = counter.bits_;
    for (const Token& t : tokens)
        bits += (lengthCode.single >= 0 ? 0 : lengthCode.lengths[t.code]) + tokenExtraBits(t);
    return bits;
}

// The length code and the tokens that send the symbol code's lengths. The
// zero runs depend on the length code's costs and the length code on the
// runs: a few rounds, keeping the cheapest.
void planLengthCode(BlockCodes& b)
{
    b.symbolCount = b.symbol.sentCount();
    std::array<unsigned, LENGTH_CODE_COUNT> cost;
    cost.fill(4);
    uint64_t bestBits = ~0ull;
    for (int round = 0; round < 3; round++) {
        std::vector<Token> tokens = tokenize(b.symbol.lengths, b.symbolCount, cost);
        std::vector<uint32_t> freq(LENGTH_CODE_COUNT, 0);
        for (const Token& t : tokens)
            freq[t.code]++;
        Code lengthCode;
        lengthCode.build(freq);
        uint64_t bits = lengthSectionBits(lengthCode, tokens);
        if (bits < bestBits) {
            bestBits = bits;
            b.lengthCode = lengthCode;
            b.tokens = tokens;
        }
        for (int c = 0; c < LENGTH_CODE_COUNT; c++)
            cost[c] = lengthCode.single >= 0 ? (c == lengthCode.single ? 0 : 12)
                      : lengthCode.lengths[c] ? lengthCode.lengths[c] : 8;
    }
}

BlockCodes planBlock(const Symbol* symbols, size_t count, bool thorough)
{
    std::vector<uint32_t> symbolFreq(SYMBOL_COUNT, 0), positionFreq(POSITION_CODE_COUNT, 0);
    for (size_t i = 0; i < count; i++) {
        const Symbol& s = symbols[i];
        if (s.code >= SYMBOL_COUNT || (isMatch(s) && s.position > MAX_POSITION))
            throw std::logic_error("symbol out of range");
        symbolFreq[s.code]++;
        if (isMatch(s))
            positionFreq[positionClass(s.position)]++;
    }
    BlockCodes b;
    b.position.build(positionFreq);  // a block without matches sends the single position 0
    b.symbol.build(symbolFreq);
    if (b.symbol.single >= 0) {
        b.lengthCode.build(std::vector<uint32_t>(LENGTH_CODE_COUNT, 0));
        b.lengthCode.single = 0;
        return b;
    }
    planLengthCode(b);
    if (!thorough)
        return b;

    // The code that is best for the symbols can cost more to send than it
    // saves, above all in small blocks of near-random bytes. Codes built
    // as if every byte value occurred somewhat more often have fewer and
    // more regular lengths (all 8 bits at the extreme); take the cheapest.
    auto bits = [&](const BlockCodes& c) {
        uint64_t total = lengthSectionBits(c.lengthCode, c.tokens);
        for (int s = 0; s < SYMBOL_COUNT; s++)
            total += (uint64_t)symbolFreq[s] * c.symbol.lengths[s];
        return total;
    };
    uint64_t literals = 0;
    for (int s = 0; s < 256; s++)
        literals += symbolFreq[s];
    uint64_t bestBits = bits(b);
    constexpr uint32_t SCALE = 64;
    for (uint64_t spread : {4, 16, 64, 256, 4096}) {
        std::vector<uint32_t> freq(SYMBOL_COUNT);
        const uint32_t extra = (uint32_t)std::max<uint64_t>(1, literals * SCALE * spread / (256 * 64));
        for (int s = 0; s < SYMBOL_COUNT; s++)
            freq[s] = symbolFreq[s] * SCALE + (s < 256 ? extra : 0);
        BlockCodes c = b;
        c.symbol.build(freq);
        planLengthCode(c);
        uint64_t cBits = bits(c);
        if (cBits < bestBits) {
            bestBits = cBits;
            b = std::move(c);
        }
    }
    return b;
}

template <class Out>
void putBlock(Out& out, const BlockCodes& b, const Symbol* symbols, size_t count)
{
    out.put((uint32_t)count, 16);
    putSmallCode(out, b.lengthCode, LENGTH_CODE_ZERO_RUN_AFTER);
    if (b.symbol.single >= 0) {
        out.put(0, 9);
        out.put((uint32_t)b.symbol.single, 9);
    } else {
        out.put((uint32_t)b.symbolCount, 9);
        for (const Token& t : b.tokens) {
            if (b.lengthCode.single < 0)
                out.put(b.lengthCode.codes[t.code], b.lengthCode.lengths[t.code]);
            if (unsigned extra = tokenExtraBits(t))
                out.put(t.extra, (int)extra);
        }
    }
    putSmallCode(out, b.position, NO_ZERO_RUN);
    for (size_t i = 0; i < count; i++) {
        const Symbol& s = symbols[i];
        if (b.symbol.single < 0)
            out.put(b.symbol.codes[s.code], b.symbol.lengths[s.code]);
        if (isMatch(s)) {
            int pc = positionClass(s.position);
            if (b.position.single < 0)
                out.put(b.position.codes[pc], b.position.lengths[pc]);
            if (pc > 1)
                out.put(s.position - (1u << (pc - 1)), extraBits(pc));
        }
    }
}

// The symbols themselves are checked as planBlock counts them.
void checkBlock(const Symbol*, size_t count)
{
    if (count == 0 || count > (size_t)MAX_BLOCK_SYMBOLS)
        throw std::logic_error("block symbol count out of range");
}

} // namespace

void writeBlock(BitWriter& out, const Symbol* symbols, size_t count, bool thorough)
{
    checkBlock(symbols, count);
    putBlock(out, planBlock(symbols, count, thorough), symbols, count);
}

uint64_t blockBits(const Symbol* symbols, size_t count, bool thorough)
{
    checkBlock(symbols, count);
    BitCounter counter;
    putBlock(counter, planBlock(symbols, count, thorough), symbols, count);
    return counter.bits_;
}

} // namespace qez::lzh
