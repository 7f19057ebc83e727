// lzpack: the call filter, the compressor with its optimal parse, and the
// host's decoder of the format that lzpack.h describes.
#include "lzpack.h"

#include <algorithm>
#include <array>
#include <limits>

namespace lzpack {

namespace {

const size_t CALL_BYTES = 6;     // 66 E8 and the 32-bit displacement
// Longer matches are cut (one more token costs a few bytes at most), so that
// long runs do not make the parse quadratic.
const size_t MAX_LENGTH = 4096;
// The decoder refuses larger offsets, so the match search in compress stops at this distance too.
const size_t MAX_OFFSET = 0xFFFF;
// The offset shares one byte with a length bit, which leaves it 7 bits; that bit can tell only
// lengths 2 and 3 apart.
const size_t SHORT_OFFSET = 127;
const size_t SHORT_LENGTH = 3;

uint32_t get32(const Bytes& b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

void put32(Bytes& b, size_t at, uint32_t v)
{
    for (int k = 0; k < 4; k++)
        b[at + k] = (uint8_t)(v >> 8 * k);
}

// Both directions: SIGN +1 makes the displacements absolute, -1 relative.
void scanCalls(Bytes& image, int sign)
{
    // A displacement counts from the end of the CALL. One at offset 0x10 with displacement 0x20
    // ends at 0x16, so the filter stores 0x36 and the reverse subtracts 0x16 again. Unsigned
    // wrap-around keeps backward calls reversible.
    for (size_t i = 0; i + CALL_BYTES <= image.size();) {
        if (image[i] == 0x66 && image[i + 1] == 0xE8) {
            uint32_t next = (uint32_t)(i + CALL_BYTES);
            put32(image, i + 2, get32(image, i + 2) + (sign > 0 ? next : 0u - next));
            i += CALL_BYTES;
        } else {
            i++;
        }
    }
}

// Bits of a gamma number V (2 or more).
unsigned gammaBits(size_t v)
{
    // Each bit below the leading 1 costs two: itself and its continuation flag. For 5 (binary 101)
    // that makes 4 bits.
    unsigned bits = 0;
    while (v > 1) {
        v >>= 1;
        bits += 2;
    }
    return bits;
}

// Values from 3 up carry the offset's high part, since 2 means a repeat. Offset 300 gives 299 /
// 256 + 3 = 4 with low byte 43, and the decoder rebuilds (4 - 3) * 256 + 43 + 1 = 300.
size_t highPart(size_t offset) { return (offset - 1) / 256 + 3; }

unsigned longMatchBits(size_t offset, size_t length)
{
    return 2 + gammaBits(highPart(offset)) + 8 + gammaBits(length);
}

unsigned repeatBits(size_t length) { return 2 + gammaBits(2) + gammaBits(length); }

// These costs and the two functions above must agree with what the writing loop of compress emits,
// or the parse picks by wrong prices.
const unsigned LITERAL_BITS = 9, SHORT_BITS = 10;

// Interleaves flag bits and plain bytes in one buffer. A byte for bits is reserved only when a bit
// needs it, the moment at which the decoder fetches one; reserving it earlier would put it ahead
// of plain bytes that the decoder reads first.
class BitWriter {
public:
    void bit(unsigned b)
    {
        if (used_ == 8) {
            at_ = out_.size();
            out_.push_back(0);
            used_ = 0;
        }
        if (b)
            out_[at_] |= (uint8_t)(0x80 >> used_);
        used_++;
    }
    void byte(uint8_t v) { out_.push_back(v); }
    void gamma(size_t v)
    {
        int top = 0;
        while ((v >> (top + 1)) != 0)
            top++;
        // For 5 this writes 0 1 1 0: bit 0, more follow, bit 1, done. The leading 1 is implied.
        for (int k = top - 1; k >= 0; k--) {
            bit((unsigned)(v >> k) & 1);
            bit(k > 0);
        }
    }
    Bytes take() { return std::move(out_); }

private:
    Bytes out_;
    size_t at_ = 0;
    unsigned used_ = 8;
};

enum Kind : uint8_t { NONE, LITERAL, LONG, REPEAT, SHORT };

// A way to reach a position: its cost in bits, the last offset it leaves,
// and where it came from (the token that ends at this position).
struct State {
    uint32_t cost = std::numeric_limits<uint32_t>::max();
    uint32_t offset = 0;       // 0: no match yet
    uint32_t from = 0;         // the position the token starts at
    // Index into the slots of position `from`. It stays valid because tokens only lead forward, so
    // a position's slots no longer change once the parse has reached it.
    uint8_t fromSlot = 0;
    Kind kind = NONE;
};

// The parse keeps the cheapest ways to each position with different last
// offsets, since a cheap later repeat can pay for a dearer way here.
const int SLOTS = 8;
using Slots = std::array<State, SLOTS>;

// Keeps at most one state per last offset, the cheapest. A new offset takes the place of the
// dearest slot if it costs less; empty slots have the maximum cost and so are filled first.
void relax(Slots& at, uint32_t cost, uint32_t offset, uint32_t from, uint8_t slot, Kind kind)
{
    int worst = 0;
    for (int s = 0; s < SLOTS; s++) {
        if (at[s].kind != NONE && at[s].offset == offset) {
            if (cost < at[s].cost)
                at[s] = { cost, offset, from, slot, kind };
            return;
        }
        if (at[s].cost > at[worst].cost)
            worst = s;
    }
    if (cost < at[worst].cost)
        at[worst] = { cost, offset, from, slot, kind };
}

// J lies before I, and the two ranges may overlap, as the decoder's bytewise copy allows.
size_t matchLength(const Bytes& d, size_t i, size_t j, size_t max)
{
    size_t n = 0;
    while (n < max && d[i + n] == d[j + n])
        n++;
    return n;
}

// Lengths worth trying up to MAX: all of the short ones and the longest.
const size_t EVERY_LENGTH_UP_TO = 64;

} // namespace

void filterCalls(Bytes& image) { scanCalls(image, +1); }
void unfilterCalls(Bytes& image) { scanCalls(image, -1); }

// A forward pass over the positions relaxes every token it tries into later ones, then the
// cheapest chain is traced back and written. Empty input yields just the end token, the bytes C0
// 00.
Bytes compress(const Bytes& d)
{
    const size_t n = d.size();
    std::vector<Slots> best(n + 1);
    best[0][0].cost = 0;
    best[0][0].kind = LITERAL;  // the start: reached at no cost

    // Earlier positions by their first two bytes, nearest first.
    std::vector<int32_t> head(65536, -1), previous(n, -1);
    struct Candidate {
        uint32_t offset, length;
    };
    std::vector<Candidate> found;

    for (size_t i = 0; i < n; i++) {
        const size_t most = std::min(n - i, MAX_LENGTH);
        found.clear();
        if (most >= 2) {
            unsigned key = d[i] | d[i + 1] << 8;
            size_t longest = 1;
            // The chain runs from near to far, so only a match longer than all nearer ones is
            // kept; a farther one of equal length never costs less.
            for (int32_t j = head[key]; j >= 0 && i - (size_t)j <= MAX_OFFSET; j = previous[j]) {
                size_t len = matchLength(d, i, (size_t)j, most);
                if (len > longest) {
                    found.push_back({ (uint32_t)(i - (size_t)j), (uint32_t)len });
                    longest = len;
                    if (len == most)
                        break;
                }
            }
            // Entered after the search, so that a position does not find itself.
            previous[i] = head[key];
            head[key] = (int32_t)i;
        }

        Slots& here = best[i];
        int cheapest = -1;
        for (int s = 0; s < SLOTS; s++) {
            const State& st = here[s];
            if (st.kind == NONE)
                continue;
            if (cheapest < 0 || st.cost < here[cheapest].cost)
                cheapest = s;
            // A literal leaves the last offset as it was, so a later repeat can still use it.
            relax(best[i + 1], st.cost + LITERAL_BITS, st.offset, (uint32_t)i, (uint8_t)s, LITERAL);
            if (st.offset != 0 && st.offset <= i) {
                size_t len = matchLength(d, i, i - st.offset, most);
                for (size_t l = 2; l <= len; l++) {
                    // With a match of 200, lengths 2 to 64 are tried and then 200 itself.
                    if (l > EVERY_LENGTH_UP_TO && l < len)
                        l = len;
                    relax(best[i + l], st.cost + repeatBits(l), st.offset, (uint32_t)i, (uint8_t)s, REPEAT);
                }
            }
        }
        if (cheapest < 0)
            continue;
        // A new match sets its own offset, whatever came before, so only the cheapest state here
        // is worth extending.
        const uint32_t base = here[cheapest].cost;
        size_t shorter = 1;
        for (const Candidate& c : found) {
            // Lengths that a nearer candidate covers are skipped. With (offset 10, length 4) and
            // (300, 7), lengths 2 to 4 use offset 10 and 5 to 7 use 300.
            for (size_t l = shorter + 1; l <= c.length; l++) {
                if (l > EVERY_LENGTH_UP_TO && l < c.length)
                    l = c.length;
                unsigned bits = longMatchBits(c.offset, l);
                Kind kind = LONG;
                if (c.offset <= SHORT_OFFSET && l <= SHORT_LENGTH && SHORT_BITS <= bits) {
                    bits = SHORT_BITS;
                    kind = SHORT;
                }
                relax(best[i + l], base + bits, c.offset, (uint32_t)i, (uint8_t)cheapest, kind);
            }
            shorter = c.length;
        }
    }

    // The cheapest way to the end, traced back.
    int slot = 0;
    for (int s = 1; s < SLOTS; s++)
        if (best[n][s].cost < best[n][slot].cost)
            slot = s;
    std::vector<std::pair<size_t, int>> path;  // (position, slot) of each token's end
    for (size_t at = n; at > 0;) {
        path.push_back({ at, slot });
        const State& st = best[at][slot];
        slot = st.fromSlot;
        at = st.from;
    }
    std::reverse(path.begin(), path.end());

    BitWriter w;
    size_t at = 0;
    for (auto [end, s] : path) {
        const State& st = best[end][s];
        size_t len = end - at;
        switch (st.kind) {
        case LITERAL:
            w.bit(0);
            w.byte(d[at]);
            break;
        case REPEAT:
            w.bit(1), w.bit(0);
            w.gamma(2);
            w.gamma(len);
            break;
        case LONG:
            w.bit(1), w.bit(0);
            w.gamma(highPart(st.offset));
            w.byte((uint8_t)(st.offset - 1));
            w.gamma(len);
            break;
        case SHORT:
            w.bit(1), w.bit(1);
            // Offset 5 with length 3 becomes 11. The offset is at least 1, so the byte is at least
            // 2 and cannot be taken for the end token.
            w.byte((uint8_t)(st.offset << 1 | (len - 2)));
            break;
        case NONE:
            break;
        }
        at = end;
    }
    w.bit(1), w.bit(1);
    w.byte(0);
    return w.take();
}

// On false, OUT may hold a partial result and USED is not to be relied on.
bool decompress(const Bytes& in, size_t limit, Bytes& out, size_t& used)
{
    out.clear();
    size_t at = 0;
    unsigned bits = 0, left = 0;
    bool ok = true;
    // A read past the end returns 0 and clears `ok`, so callers must test `ok` before using what
    // they read.
    auto byte = [&]() -> unsigned {
        if (at >= in.size()) {
            ok = false;
            return 0;
        }
        return in[at++];
    };
    auto bit = [&]() -> unsigned {
        if (left == 0) {
            bits = byte();
            left = 8;
        }
        left--;
        return bits >> left & 1;
    };
    auto gamma = [&]() -> size_t {
        size_t v = 1;
        do {
            v = v << 1 | bit();
            // Bounds the number, so a damaged stream of endless continuation flags stops here.
            if (v > 0xFFFF)
                ok = false;
        } while (ok && bit());
        return v;
    };

    size_t last = 0;
    while (ok) {
        size_t offset, length;
        if (bit() == 0) {
            unsigned b = byte();
            if (!ok || out.size() >= limit)
                return false;
            out.push_back((uint8_t)b);
            continue;
        }
        if (bit() == 1) {
            unsigned b = byte();
            if (b >> 1 == 0)
                break;
            offset = b >> 1;
            length = 2 + (b & 1);
        } else {
            size_t high = gamma();
            if (high == 2) {
                offset = last;
            } else {
                // A gamma number is at least 2, and 2 is handled above, so the subtraction cannot
                // wrap.
                if (high - 3 > 0xFF)
                    return false;
                offset = (high - 3) * 256 + byte() + 1;
            }
            length = gamma();
        }
        // Offset 0 arises when a repeat comes before any match. OUT never exceeds LIMIT, which
        // keeps the last subtraction from wrapping.
        if (!ok || offset == 0 || offset > out.size() || offset > MAX_OFFSET || length > limit - out.size())
            return false;
        last = offset;
        // Copied byte by byte because the source may overlap the output: offset 1 with length 4
        // repeats the last byte four times.
        for (size_t k = 0; k < length; k++)
            out.push_back(out[out.size() - offset]);
    }
    used = at;
    return ok;
}

Bytes pack(const Bytes& image)
{
    // The filter works in place, so a copy keeps the caller's image unchanged.
    Bytes filtered = image;
    filterCalls(filtered);
    return compress(filtered);
}

bool unpack(const Bytes& packed, size_t limit, Bytes& image, size_t& used)
{
    if (!decompress(packed, limit, image, used))
        return false;
    // Undone only once the whole image is decoded, since the scan depends on meeting the same
    // bytes from offset 0.
    unfilterCalls(image);
    return true;
}

} // namespace lzpack
