// Test-side writer of compressed entry streams: a bit writer (most
// significant bit first), canonical codes from lengths, length-limited code
// lengths from frequencies, and blocks of literal and match tokens with
// their three codes. Small and plain on purpose: it lets tests build both
// well-formed and damaged streams field by field.
#pragma once

#include "format/qez.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <queue>
#include <stdexcept>
#include <vector>

namespace qeztest {

class BitWriter {
public:
    // Appends the low n bits of value, the highest of them first.
    BitWriter& put(uint32_t value, unsigned n)
    {
        for (unsigned i = n; i-- > 0;) {
            cur_ = (uint8_t)(cur_ << 1 | ((value >> i) & 1));
            if (++used_ == 8) {
                out_.push_back(cur_);
                cur_ = 0;
                used_ = 0;
            }
        }
        bits_ += n;
        return *this;
    }
    size_t bitCount() const { return bits_; }
    // The bytes so far, the last one padded with 0 bits.
    std::vector<uint8_t> bytes() const
    {
        std::vector<uint8_t> b(out_);
        if (used_ != 0)
            b.push_back((uint8_t)(cur_ << (8 - used_)));
        return b;
    }

private:
    std::vector<uint8_t> out_;
    uint8_t cur_ = 0;
    unsigned used_ = 0;
    size_t bits_ = 0;
};

// Canonical codes for lengths: shorter codes first, equal lengths in symbol
// order, the numeric assignment of RFC 1951.
inline std::vector<uint32_t> canonicalCodes(const std::vector<uint8_t>& lengths)
{
    unsigned count[MAX_CODE_LENGTH + 1] = {};
    for (uint8_t l : lengths)
        if (l)
            count[l]++;
    uint32_t next[MAX_CODE_LENGTH + 1] = {};
    for (unsigned len = 2; len <= MAX_CODE_LENGTH; len++)
        next[len] = (next[len - 1] + count[len - 1]) << 1;
    std::vector<uint32_t> codes(lengths.size());
    for (size_t s = 0; s < lengths.size(); s++)
        if (lengths[s])
            codes[s] = next[lengths[s]]++;
    return codes;
}

// Huffman code lengths for freq, at most limit bits. Symbols with frequency
// 0 get length 0. Fewer than two used symbols give an empty result (the
// caller sends the single-code form).
inline std::vector<uint8_t> codeLengths(const std::vector<uint32_t>& freq, unsigned limit)
{
    std::vector<uint64_t> f(freq.begin(), freq.end());
    for (;;) {
        struct Node { uint64_t w; int left, right; };
        std::vector<Node> nodes;
        using Item = std::pair<uint64_t, int>;
        std::priority_queue<Item, std::vector<Item>, std::greater<Item>> heap;
        for (size_t s = 0; s < f.size(); s++)
            if (f[s]) {
                nodes.push_back({ f[s], -1 - (int)s, 0 });
                heap.push({ f[s], (int)nodes.size() - 1 });
            }
        std::vector<uint8_t> lengths(f.size(), 0);
        if (heap.size() < 2)
            return {};
        while (heap.size() > 1) {
            Item a = heap.top(); heap.pop();
            Item b = heap.top(); heap.pop();
            nodes.push_back({ a.first + b.first, a.second, b.second });
            heap.push({ a.first + b.first, (int)nodes.size() - 1 });
        }
        unsigned deepest = 0;
        std::function<void(int, unsigned)> walk = [&](int n, unsigned depth) {
            if (nodes[n].left < 0) {
                lengths[(size_t)(-1 - nodes[n].left)] = (uint8_t)depth;
                deepest = std::max(deepest, depth);
                return;
            }
            walk(nodes[n].left, depth + 1);
            walk(nodes[n].right, depth + 1);
        };
        walk(heap.top().second, 0);
        if (deepest <= limit)
            return lengths;
        for (auto& w : f)
            if (w)
                w = (w + 1) / 2;   // flatten and try again
    }
}

// One token: a literal (symbol below 256) or a match (symbol 256 to 509,
// length symbol - MATCH_BASE) with its position (0 = the byte written last).
struct Token {
    uint16_t symbol;
    uint16_t position = 0;
};

inline Token literal(uint8_t byte) { return { byte, 0 }; }
inline Token match(unsigned length, uint16_t position) { return { (uint16_t)(length + MATCH_BASE), position }; }

inline unsigned positionSymbol(uint16_t position)
{
    unsigned p = 0;
    while (p < 16 && (1u << p) <= position)
        p++;
    return p;   // 0 for 0; else the bit length of position
}

// Writes a small code (length or position code): its count, the lengths in
// the 3-bit or unary form, and for the length code the 2-bit zero run after
// the third. single is the symbol of a one-symbol code.
inline void putSmallCode(BitWriter& w, const std::vector<uint8_t>& lengths, int special,
                         unsigned single)
{
    int count = 0;
    for (size_t i = 0; i < lengths.size(); i++)
        if (lengths[i])
            count = (int)i + 1;
    if (count == 0) {
        w.put(0, 5).put(single, 5);
        return;
    }
    w.put((uint32_t)count, 5);
    for (int i = 0; i < count;) {
        unsigned c = lengths[(size_t)i];
        if (c < 7)
            w.put(c, 3);
        else
            w.put(((1u << (c - 4)) - 1) << 1, c - 3);   // c - 4 one bits, then a 0
        i++;
        if (i == special) {
            unsigned z = 0;
            while (z < 3 && i + (int)z < count && lengths[(size_t)(i + (int)z)] == 0)
                z++;
            w.put(z, 2);
            i += (int)z;
        }
    }
}

// Writes one block: the symbol count, the three codes, the tokens.
inline void putBlock(BitWriter& w, const std::vector<Token>& tokens)
{
    std::vector<uint32_t> symFreq(SYMBOL_COUNT, 0), posFreq(POSITION_CODE_COUNT, 0);
    for (const Token& t : tokens) {
        symFreq[t.symbol]++;
        if (t.symbol >= 256)
            posFreq[positionSymbol(t.position)]++;
    }
    std::vector<uint8_t> symLen = codeLengths(symFreq, MAX_CODE_LENGTH);
    std::vector<uint8_t> posLen = codeLengths(posFreq, MAX_CODE_LENGTH);
    unsigned symSingle = 0, posSingle = 0;
    for (unsigned s = 0; s < SYMBOL_COUNT; s++)
        if (symFreq[s]) symSingle = s;
    for (unsigned s = 0; s < POSITION_CODE_COUNT; s++)
        if (posFreq[s]) posSingle = s;

    // The symbol lengths as length-code symbols (with their extra bits).
    struct LenSym { unsigned c, extra, bits; };
    std::vector<LenSym> lenSyms;
    int symCount = 0;
    for (size_t i = 0; i < symLen.size(); i++)
        if (symLen[i])
            symCount = (int)i + 1;
    for (int i = 0; i < symCount;) {
        if (symLen[(size_t)i]) {
            lenSyms.push_back({ symLen[(size_t)i] + 2u, 0, 0 });
            i++;
            continue;
        }
        int z = 0;
        while (i + z < symCount && symLen[(size_t)(i + z)] == 0)
            z++;
        if (z >= 20) {
            int n = std::min(z, 531);
            lenSyms.push_back({ 2, (unsigned)(n - 20), 9 });
            i += n;
        } else if (z >= 3) {
            int n = std::min(z, 18);
            lenSyms.push_back({ 1, (unsigned)(n - 3), 4 });
            i += n;
        } else {
            lenSyms.push_back({ 0, 0, 0 });
            i++;
        }
    }
    std::vector<uint32_t> lenFreq(LENGTH_CODE_COUNT, 0);
    for (const LenSym& l : lenSyms)
        lenFreq[l.c]++;
    std::vector<uint8_t> lenLen = codeLengths(lenFreq, MAX_CODE_LENGTH);
    unsigned lenSingle = lenSyms.empty() ? 0 : lenSyms[0].c;

    w.put((uint32_t)(tokens.size() & 0xFFFF), 16);
    if (symLen.empty()) {
        // One symbol: the length code is unused, the symbol code is single.
        putSmallCode(w, std::vector<uint8_t>(LENGTH_CODE_COUNT, 0), 3, 0);
        w.put(0, 9).put(symSingle, 9);
    } else {
        if (lenLen.empty())
            putSmallCode(w, std::vector<uint8_t>(LENGTH_CODE_COUNT, 0), 3, lenSingle);
        else
            putSmallCode(w, lenLen, 3, 0);
        std::vector<uint32_t> lenCodes = lenLen.empty() ? std::vector<uint32_t>(LENGTH_CODE_COUNT, 0)
                                                        : canonicalCodes(lenLen);
        w.put((uint32_t)symCount, 9);
        for (const LenSym& l : lenSyms) {
            if (!lenLen.empty())
                w.put(lenCodes[l.c], lenLen[l.c]);
            if (l.bits)
                w.put(l.extra, l.bits);
        }
    }
    if (posLen.empty())
        putSmallCode(w, std::vector<uint8_t>(POSITION_CODE_COUNT, 0), -1, posSingle);
    else
        putSmallCode(w, posLen, -1, 0);

    std::vector<uint32_t> symCodes = symLen.empty() ? std::vector<uint32_t>() : canonicalCodes(symLen);
    std::vector<uint32_t> posCodes = posLen.empty() ? std::vector<uint32_t>() : canonicalCodes(posLen);
    for (const Token& t : tokens) {
        if (!symLen.empty())
            w.put(symCodes[t.symbol], symLen[t.symbol]);
        if (t.symbol < 256)
            continue;
        unsigned p = positionSymbol(t.position);
        if (!posLen.empty())
            w.put(posCodes[p], posLen[p]);
        if (p > 1)
            w.put(t.position - (1u << (p - 1)), p - 1);
    }
}

// The stream of blocks of tokens.
inline std::vector<uint8_t> encodeBlocks(const std::vector<std::vector<Token>>& blocks)
{
    BitWriter w;
    for (const auto& b : blocks)
        putBlock(w, b);
    return w.bytes();
}

// Greedy LZ77 over the window with a hash of three bytes and one
// candidate per hash: not a good compressor, but every kind of token shows.
inline std::vector<Token> greedyTokens(const std::vector<uint8_t>& data)
{
    const size_t window = WINDOW_SIZE;
    std::vector<Token> tokens;
    std::vector<int64_t> head(1 << 15, -1);
    auto hash = [&](size_t i) {
        return ((data[i] << 10) ^ (data[i + 1] << 5) ^ data[i + 2]) & 0x7FFF;
    };
    size_t i = 0;
    while (i < data.size()) {
        size_t bestLen = 0, bestDist = 0;
        if (i + 3 <= data.size()) {
            int64_t cand = head[(size_t)hash(i)];
            if (cand >= 0 && i - (size_t)cand <= window && i - (size_t)cand >= 1) {
                size_t len = 0;
                while (len < MAX_MATCH && i + len < data.size() && data[(size_t)cand + len] == data[i + len])
                    len++;
                if (len >= MIN_MATCH) {
                    bestLen = len;
                    bestDist = i - (size_t)cand;
                }
            }
            head[(size_t)hash(i)] = (int64_t)i;
        }
        if (bestLen >= MIN_MATCH) {
            tokens.push_back(match((unsigned)bestLen, (uint16_t)(bestDist - 1)));
            for (size_t k = 1; k < bestLen; k++)
                if (i + k + 3 <= data.size())
                    head[(size_t)hash(i + k)] = (int64_t)(i + k);
            i += bestLen;
        } else {
            tokens.push_back(literal(data[i]));
            i++;
        }
    }
    return tokens;
}

// data compressed in blocks of at most blockSize tokens.
inline std::vector<uint8_t> encodeData(const std::vector<uint8_t>& data, size_t blockSize = 16384)
{
    std::vector<Token> tokens = greedyTokens(data);
    std::vector<std::vector<Token>> blocks;
    for (size_t i = 0; i < tokens.size(); i += blockSize)
        blocks.emplace_back(tokens.begin() + (long)i,
                            tokens.begin() + (long)std::min(tokens.size(), i + blockSize));
    return encodeBlocks(blocks);
}

} // namespace qeztest
