// The pieces of the compressor: stream constants, the symbols of a parsed
// block, the bit writer, the code builder and the block writer. compress()
// in compress.cpp puts them together; the tests look at them one by one.
#pragma once

#include "format/qez.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qez::lzh {

// The stream's constants are the format's (format/qez.h).
using ::WINDOW_SIZE;
using ::MIN_MATCH;
using ::MAX_MATCH;
using ::MATCH_BASE;
using ::SYMBOL_COUNT;
using ::LENGTH_CODE_COUNT;
using ::POSITION_CODE_COUNT;
using ::MAX_BLOCK_SYMBOLS;
using ::MAX_POSITION;
constexpr int MAX_CODE_BITS = MAX_CODE_LENGTH;

// One symbol of a block: a literal byte, or a match of `length` bytes that
// starts `position` + 1 bytes back.
struct Symbol {
    uint16_t code;      // 0..255 literal, 256..509 match of length code - MATCH_BASE
    uint16_t position;  // matches only: 0..MAX_POSITION
};

inline Symbol literal(uint8_t byte) { return Symbol{byte, 0}; }
inline Symbol match(int length, int position)
{
    return Symbol{(uint16_t)(length + MATCH_BASE), (uint16_t)position};
}
inline bool isMatch(const Symbol& s) { return s.code >= 256; }
inline int matchLength(const Symbol& s) { return s.code - MATCH_BASE; }

// The position class of a position: 0 for 0, else its bit length; the
// class is followed by class - 1 extra bits.
inline int positionClass(unsigned position)
{
    return position ? 32 - __builtin_clz(position) : 0;
}
inline int extraBits(int positionClass) { return positionClass ? positionClass - 1 : 0; }

// Bits most significant first, packed into bytes; the last byte is filled
// with 0 bits. The bits not yet out are the low `pending_` ones of acc_
// (fewer than 32; those above are spent), out four bytes at a time.
class BitWriter {
public:
    void put(uint32_t value, int bits)
    {
        acc_ = (acc_ << bits) | (value & ((bits == 32 ? 0 : (1ull << bits)) - 1));
        pending_ += bits;
        if (pending_ >= 32) {
            pending_ -= 32;
            const uint32_t word = (uint32_t)(acc_ >> pending_);
            const size_t n = out_.size();
            out_.resize(n + 4);
            out_[n] = (uint8_t)(word >> 24);
            out_[n + 1] = (uint8_t)(word >> 16);
            out_[n + 2] = (uint8_t)(word >> 8);
            out_[n + 3] = (uint8_t)word;
        }
    }
    uint64_t bitCount() const { return out_.size() * 8ull + pending_; }
    std::vector<uint8_t> finish()
    {
        for (; pending_ >= 8; pending_ -= 8)
            out_.push_back((uint8_t)(acc_ >> (pending_ - 8)));
        if (pending_)
            out_.push_back((uint8_t)(acc_ << (8 - pending_)));
        pending_ = 0;
        acc_ = 0;
        return std::move(out_);
    }

private:
    std::vector<uint8_t> out_;
    uint64_t acc_ = 0;
    int pending_ = 0;
};

// Code lengths of an optimal prefix code with no length above maxBits
// (package-merge). Symbols of frequency 0 get length 0; a lone used symbol
// gets length 1. Needs at most 2^maxBits used symbols.
std::vector<uint8_t> limitedCodeLengths(const std::vector<uint32_t>& freq, int maxBits);

// The canonical codes of a list of lengths: shorter codes first, and
// within one length in increasing symbol order.
std::vector<uint16_t> canonicalCodes(const std::vector<uint8_t>& lengths);

// Writes one block: its symbol count, its three codes built from the
// block's own frequencies, and its symbols. 1..MAX_BLOCK_SYMBOLS symbols.
// A thorough writer also tries flatter symbol codes, which can be cheaper
// to send than the optimal one (small blocks of near-random bytes).
void writeBlock(BitWriter& out, const Symbol* symbols, size_t count, bool thorough = true);

// The bits writeBlock would write for these symbols.
uint64_t blockBits(const Symbol* symbols, size_t count, bool thorough = true);

} // namespace qez::lzh
