// The match finders of the compressor: binary trees over the window, one
// per 3-byte hash, as in LZ77 encoders of the LZMA family, for the parse
// that weighs every match; and hash chains, newest first, for the fast
// levels, which want the longest match only.
#pragma once

#include "qezlib/lzh.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qez::lzh {

struct Match {
    uint16_t length;    // MIN_MATCH..MAX_MATCH
    uint16_t distance;  // 1..WINDOW_SIZE bytes back
};

class MatchFinder {
public:
    // depth: how many tree nodes one search visits at most.
    MatchFinder(const uint8_t* data, size_t size, int depth);

    // Must be called for every position in order, through find or skip.
    // find appends the matches at pos to out, longer ones later, each the
    // nearest found for its length; answers how many it appended.
    int find(size_t pos, std::vector<Match>& out);
    void skip(size_t pos) { search(pos, nullptr); }

private:
    int search(size_t pos, std::vector<Match>* out);

    static constexpr int HASH_BITS = 16;
    static constexpr uint32_t CYCLE = 32768;  // tree slots, more than the window
    static_assert(CYCLE > (uint32_t)WINDOW_SIZE, "tree slots must cover the window");

    const uint8_t* data_;
    size_t size_;
    int depth_;
    std::vector<uint32_t> head_;  // per hash: position + 1 of the newest, 0 for none
    std::vector<uint32_t> tree_;  // per slot: smaller and larger child, position + 1
};

// Hash chains over 3-byte hashes. Every position must be inserted in
// order before the search at it.
class ChainFinder {
public:
    ChainFinder(const uint8_t* data, size_t size);

    void insert(size_t pos)
    {
        if (pos + MIN_MATCH > size_)
            return;
        const uint32_t h = hash(data_ + pos, hashShift_);
        const size_t back = head_[h] ? pos - (head_[h] - 1) : 0;
        prev_[pos & (CYCLE - 1)] = back <= (size_t)WINDOW_SIZE ? (uint16_t)back : 0;
        head_[h] = (uint32_t)pos + 1;
    }
    // Whether an earlier position within the window has pos's hash; when
    // not, longest finds nothing. pos must be inserted already.
    bool anyBefore(size_t pos) const { return prev_[pos & (CYCLE - 1)] != 0; }
    // The best match at pos, no longer than limit bytes and longer than
    // `atLeast`, looking at no more than `chain` earlier positions and
    // stopping at one of `nice` bytes; pos must be inserted already.
    // Length 0 when there is none. Of two lengths the longer is better
    // unless its position class is more than farPerByte higher per byte
    // gained; of one length the nearest.
    Match longest(size_t pos, size_t limit, int atLeast, int chain, int nice, int farPerByte) const;


private:
    static constexpr uint32_t CYCLE = 32768;
    static_assert(CYCLE > (uint32_t)WINDOW_SIZE, "chain slots must cover the window");

    static uint32_t hash(const uint8_t* p, int shift)
    {
        return (((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16) * 2654435761u) >> shift;
    }

    const uint8_t* data_;
    size_t size_;
    int hashShift_;  // 32 less the hash bits: one more than the input's size has, 10 to 16
    std::vector<uint32_t> head_;  // per hash: position + 1 of the newest, 0 for none
    std::vector<uint16_t> prev_;  // per slot: how far back the one before with its hash is, 0 for none
};

} // namespace qez::lzh
