// Binary-tree match finder. Each hash bucket holds a tree of the earlier
// positions with that hash, ordered by the bytes that follow them, newest
// at the root; a search descends from the root and re-roots the tree at
// the position searched.
#include "qezlib/matcher.h"

#include <algorithm>

namespace qez::lzh {

MatchFinder::MatchFinder(const uint8_t* data, size_t size, int depth)
    : data_(data), size_(size), depth_(depth), head_(1u << HASH_BITS, 0), tree_(2 * CYCLE, 0)
{
}

int MatchFinder::find(size_t pos, std::vector<Match>& out)
{
    return search(pos, &out);
}

int MatchFinder::search(size_t pos, std::vector<Match>* out)
{
    const size_t limit = std::min<size_t>(MAX_MATCH, size_ - pos);
    if (limit < (size_t)MIN_MATCH)
        return 0;  // no later position can reach a match here either
    const uint8_t* cur = data_ + pos;
    uint32_t h = ((uint32_t)cur[0] | (uint32_t)cur[1] << 8 | (uint32_t)cur[2] << 16) * 2654435761u;
    h >>= 32 - HASH_BITS;
    uint32_t candidate = head_[h];
    head_[h] = (uint32_t)pos + 1;

    uint32_t* smaller = &tree_[2 * (pos & (CYCLE - 1))];      // where the next smaller node goes
    uint32_t* larger = &tree_[2 * (pos & (CYCLE - 1)) + 1];   // where the next larger node goes
    size_t smallerLen = 0, largerLen = 0;  // bytes known equal on either side
    size_t best = MIN_MATCH - 1;
    int found = 0;
    for (int steps = depth_;; steps--) {
        if (candidate == 0 || steps == 0 || pos - (candidate - 1) > (size_t)WINDOW_SIZE) {
            *smaller = *larger = 0;
            break;
        }
        const size_t at = candidate - 1;
        uint32_t* pair = &tree_[2 * (at & (CYCLE - 1))];
        const uint8_t* old = data_ + at;
        size_t len = std::min(smallerLen, largerLen);
        if (old[len] == cur[len]) {
            while (++len < limit && old[len] == cur[len]) {
            }
            if (len > best) {
                best = len;
                if (out) {
                    out->push_back({(uint16_t)len, (uint16_t)(pos - at)});
                    found++;
                }
                if (len == limit) {
                    // Equal as far as we look: the new position takes the old one's place.
                    *smaller = pair[0];
                    *larger = pair[1];
                    break;
                }
            }
        }
        if (len < limit && old[len] < cur[len]) {
            *smaller = candidate;
            smaller = &pair[1];
            candidate = *smaller;
            smallerLen = len;
        } else {
            *larger = candidate;
            larger = &pair[0];
            candidate = *larger;
            largerLen = len;
        }
    }
    return found;
}

} // namespace qez::lzh
