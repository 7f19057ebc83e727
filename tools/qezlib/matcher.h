// The match finder of the compressor: binary trees over the window, one
// per 3-byte hash, as in LZ77 encoders of the LZMA family.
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

} // namespace qez::lzh
