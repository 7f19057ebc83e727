// Binary-tree match finder. Each hash bucket holds a tree of the earlier
// positions with that hash, ordered by the bytes that follow them, newest
// at the root; a search descends from the root and re-roots the tree at
// the position searched.
#include "qezlib/matcher.h"

#include <algorithm>
#include <cstring>
#include <limits>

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

namespace {
int bitLength(size_t n)
{
    int bits = 0;
    for (; n; n >>= 1)
        bits++;
    return bits;
}
} // namespace

ChainFinder::ChainFinder(const uint8_t* data, size_t size)
    : data_(data), size_(size), hashShift_(32 - std::clamp(bitLength(size) + 1, 10, 16)),
      head_(1u << (32 - hashShift_), 0), prev_(CYCLE, 0)
{
}

Match ChainFinder::longest(size_t pos, size_t limit, int atLeast, int chain, int nice,
                           int farPerByte) const
{
    Match best{0, 0};
    if (limit < (size_t)MIN_MATCH)
        return best;
    const uint8_t* cur = data_ + pos;
    size_t bestLen = std::max(atLeast, MIN_MATCH - 1);
    if (bestLen >= limit)
        return best;
    auto pair = [](const uint8_t* p) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    };
    uint16_t curEnd = pair(cur + bestLen - 1);  // the two bytes a longer match must have there
    const uint16_t curStart = pair(cur);
    int bestScore = std::numeric_limits<int>::min();
    size_t at = pos;
    for (unsigned back = prev_[pos & (CYCLE - 1)]; back != 0 && chain-- > 0;
         back = prev_[at & (CYCLE - 1)]) {
        at -= back;
        if (pos - at > (size_t)WINDOW_SIZE)
            break;
        const uint8_t* old = data_ + at;
        if (pair(old + bestLen - 1) != curEnd || pair(old) != curStart)
            continue;
        size_t len = 2;
        while (len + 8 <= limit) {
            uint64_t a, b;
            std::memcpy(&a, old + len, 8);
            std::memcpy(&b, cur + len, 8);
            if (a != b) {
                len += (size_t)__builtin_ctzll(a ^ b) / 8;
                goto measured;
            }
            len += 8;
        }
        while (len < limit && old[len] == cur[len])
            len++;
    measured:
        if (len <= bestLen)
            continue;
        // Position class of pos - at - 1: its bit length.
        const unsigned position = (unsigned)(pos - at - 1);
        const int score = (int)len * farPerByte - (position ? 32 - __builtin_clz(position) : 0);
        if (score > bestScore) {
            bestScore = score;
            bestLen = len;
            best = Match{(uint16_t)len, (uint16_t)(pos - at)};
            if (len >= (size_t)nice || len >= limit)
                break;
            curEnd = pair(cur + bestLen - 1);
        }
    }
    return best;
}

} // namespace qez::lzh
