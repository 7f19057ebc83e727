// The decoder against a plain model of it: bits taken one byte at a time
// from the stream (0xFF where the file has ended, 0 past the data), tables
// built and walked step by step, matches copied byte by byte. On sound,
// damaged, cut, shortened, garbled and mis-sized streams both must agree
// on the output, the CRC, where the stream stands, the bytes of data left,
// and on whether the data is damaged.
#include "decode_fixture.h"
#include "support/bitstream.h"

#include <random>

using namespace qeztest;

namespace {

// Thrown from any depth of the model and caught once in the test, so no reading method has to hand
// an error back to its caller.
struct Damaged {};   // the model's verdict: the run ends with "Bad file data"

// Mirrors the decoder's state in plain members: a 16-bit look-ahead in window16_, topped up from
// inByte_, feeds table lookups whose symbols become literals or matches in a circular window of
// 26624 bytes. An object serves one decode() call, since the bit position, the key position and
// the window are never reset.
class Model {
public:
    Model(const ByteVec& file, uint32_t compressedSize, uint32_t originalSize,
          const std::string& password, uint8_t modifier)
        : file_(file), left_(compressedSize), originalSize_((int32_t)originalSize),
          password_(password), modifier_(modifier), dataBits_(8ull * compressedSize)
    {
    }

    ByteVec out;
    size_t pos = 0;   // bytes of the file read
    uint32_t left() const { return left_; }

    // Runs until the wanted size is reached. A match is always copied whole, so the output can end
    // up longer than originalSize_ when that size falls inside a match.
    void decode()
    {
        takeBits(0);
        // Fills the look-ahead with the first two bytes; every later lookup relies on 16 bits
        // being present.
        skip(16);
        int32_t done = 0;
        unsigned windowPos = 0;
        uint32_t symbolsLeft = 0;
        while (done < originalSize_) {
            if (symbolsLeft == 0) {
                symbolsLeft = takeBits(16);
                // The 16-bit count cannot hold 65536, so 0 stands for it.
                if (symbolsLeft == 0)
                    symbolsLeft = 65536;
                // The order matters: the first small code decodes the symbol lengths inside
                // readSymbols, and the second one then overwrites smallTable_ and smallLen_ with
                // the code for match positions.
                readSmall(19, 3);
                readSymbols();
                readSmall(17, -1);
            }
            symbolsLeft--;
            unsigned c = readCode(symTable_, 12, 510, symLen_);
            if (c < 256) {
                put(window_, windowPos, (uint8_t)c);
                done++;
                continue;
            }
            unsigned len = c - MATCH_BASE;
            done += (int32_t)len;
            unsigned p = readCode(smallTable_, 8, 17, smallLen_);
            // p is the bit length of the position, with its top bit implied. For p = 5 the base is
            // 16 and four more bits follow, giving 16 to 31.
            unsigned position = p == 0 ? 0 : (1u << (p - 1)) + takeBits(p - 1);
            if (position > 26623)
                throw Damaged();
            // Position 0 means the byte just written. With windowPos 2 and position 5 the source
            // is -4, which wraps to 26620. The largest position, 26623, lands on windowPos itself,
            // the oldest byte in the window.
            int src = (int)windowPos - (int)position - 1;
            if (src < 0)
                src += 26624;
            // Source and target may overlap, so each byte has to be written before the next is
            // read: position 0 repeats the last byte len times.
            for (unsigned k = 0; k < len; k++) {
                put(window_, windowPos, window_[(size_t)src]);
                if (++src >= 26624)
                    src = 0;
            }
        }
    }

private:
    void put(std::vector<uint8_t>& w, unsigned& at, uint8_t b)
    {
        w[at] = b;
        out.push_back(b);
        if (++at == 26624)
            at = 0;
    }

    uint8_t nextByte()
    {
        // Past the end of the file pos stays put, so it still equals the stream offset the test
        // compares. The 0xFF goes through the password step like a real byte.
        uint8_t b = pos < file_.size() ? file_[pos] : 0xFF;
        if (pos < file_.size())
            pos++;
        if (!password_.empty()) {
            b ^= (uint8_t)(modifier_ + (uint8_t)password_[key_]);
            key_ = (key_ + 1) % password_.size();
        }
        return b;
    }

    // Drops n bits (at most 16) from the front of the look-ahead and refills its low end.
    // inBitsLeft_ counts the bits of inByte_ that have not yet moved into the look-ahead.
    void skip(unsigned n)
    {
        consumed_ += n;
        window16_ = (uint16_t)((uint32_t)window16_ << (n >= 16 ? 16 : n) & 0xFFFF);
        if (n >= 16)
            window16_ = 0;
        // Each pass uses up the rest of inByte_ and loads another. After start-up, skip(3) finds
        // no bits left, loads the third byte and moves its top three bits in, leaving 5. Bits of
        // inByte_ that are already in the look-ahead fall on their own positions, so OR-ing them
        // again changes nothing.
        while (inBitsLeft_ < n) {
            n -= inBitsLeft_;
            window16_ = (uint16_t)(window16_ | (((uint32_t)inByte_ << n) & 0xFFFF));
            if (left_ != 0) {
                left_--;
                inByte_ = nextByte();
            } else {
                // Once the counted data is used up, neither the file position nor the key moves
                // on.
                inByte_ = 0;
            }
            inBitsLeft_ = 8;
        }
        inBitsLeft_ -= n;
        window16_ = (uint16_t)(window16_ | (inByte_ >> inBitsLeft_));
        // consumed_ also counts the 16 start-up bits, so decoding may run up to 16 bits past the
        // data before it counts as damaged.
        if (consumed_ > dataBits_ + 16 + 16)   // 16 bits of start-up look-ahead included
            throw Damaged();
    }

    unsigned takeBits(unsigned n)
    {
        unsigned x = n == 0 ? 0 : window16_ >> (16 - n);
        if (n)
            skip(n);
        return x;
    }

    unsigned readCode(const std::vector<uint16_t>& table, unsigned b, unsigned n,
                      const std::vector<uint8_t>& lengths)
    {
        // The top b bits pick an entry. Values below n are finished symbols; larger ones are tree
        // nodes, followed one bit at a time from the bit just after those b.
        unsigned v = table[window16_ >> (16 - b)];
        unsigned mask = 1u << (15 - b);
        while (v >= n) {
            if (mask == 0)
                throw Damaged();
            v = (window16_ & mask) ? one_[v] : zero_[v];
            mask >>= 1;
        }
        // The lookup only peeks; the bits are dropped here by the symbol's own length. A table
        // filled with a single symbol has length 0 and so costs no bits.
        skip(lengths[v]);
        return v;
    }

    // Turns code lengths into a lookup table of 2^b entries, with tree nodes for codes longer than
    // b. Codes are given out by rising length and, within one length, by rising symbol number.
    void build(unsigned n, const std::vector<uint8_t>& lengths, unsigned b, std::vector<uint16_t>& table)
    {
        uint32_t count[17] = {}, start[18] = {}, weight[17] = {};
        for (unsigned i = 0; i < n; i++) {
            if (lengths[i] > 16)
                throw Damaged();
            if (lengths[i])
                count[lengths[i]]++;
        }
        // start holds the first code of each length, left-aligned in 16 bits. Lengths 1, 2, 2 add
        // 32768 + 16384 + 16384 = 65536, exactly a full code.
        for (unsigned len = 1; len <= 16; len++)
            start[len + 1] = start[len] + (count[len] << (16 - len));
        if (start[17] != 65536)   // incomplete or over-full
            throw Damaged();
        // A start of 65536 becomes 0 here, which tells the clearing step below that no code is
        // longer than b.
        for (unsigned len = 1; len <= 17; len++)
            start[len] &= 0xFFFF;
        unsigned jut = 16 - b, size = 1u << b;
        // Short codes are counted in table entries from here on: with b = 8, a 3-bit code fills 32
        // of them.
        for (unsigned len = 1; len <= b; len++) {
            start[len] >>= jut;
            weight[len] = 1u << (b - len);
        }
        for (unsigned len = b + 1; len <= 16; len++)
            weight[len] = 1u << (16 - len);
        unsigned i = start[b + 1] >> jut;
        // Entries shared by long codes must begin at 0, because 0 is what marks a node as not yet
        // created.
        if (i != 0)
            for (; i < size; i++)
                table[i] = 0;
        // Nodes are numbered from n up, so a value alone tells symbol from node. A full tree of
        // 510 symbols needs at most 509 nodes, 510 to 1018, while the small codes stay below 510;
        // both can therefore share zero_ and one_.
        unsigned nextNode = n, bit = 1u << (15 - b);
        for (unsigned s = 0; s < n; s++) {
            unsigned len = lengths[s];
            if (len == 0)
                continue;
            uint32_t k = start[len], end = (k + weight[len]) & 0xFFFF;
            if (len <= b) {
                if (end > size)
                    throw Damaged();
                for (uint32_t j = k; j < end; j++)
                    table[j] = (uint16_t)s;
            } else {
                uint16_t* entry = &table[k >> jut];
                for (unsigned step = len - b; step > 0; step--) {
                    if (*entry == 0) {
                        if (nextNode >= 1019)
                            throw Damaged();
                        zero_[nextNode] = one_[nextNode] = 0;
                        *entry = (uint16_t)nextNode++;
                    }
                    uint16_t node = *entry;
                    entry = (k & bit) ? &one_[node] : &zero_[node];
                    // Brings the next code bit under the fixed mask; end was worked out
                    // beforehand, so k is free to change.
                    k = (k << 1) & 0xFFFF;
                }
                *entry = (uint16_t)s;
            }
            start[len] = end;
        }
    }

    // Reads the lengths of a small code and builds its table. A count of 0 means one symbol only,
    // whose number follows. After the length at index special - 1, two bits tell how many zero
    // lengths come next; -1 turns that off.
    void readSmall(unsigned n, int special)
    {
        unsigned count = takeBits(5);
        if (count == 0) {
            unsigned c = takeBits(5);
            if (c >= n)
                throw Damaged();
            std::fill(smallLen_.begin(), smallLen_.end(), 0);
            std::fill(smallTable_.begin(), smallTable_.end(), (uint16_t)c);
            return;
        }
        if (count > n)
            throw Damaged();
        unsigned i = 0;
        while (i < count) {
            unsigned c = window16_ >> 13;
            // Seven is extended by one for each 1 bit that follows, up to a 0. The bits 111110
            // give 9 and take 6 bits, which is c - 3.
            if (c == 7)
                for (unsigned m = 1u << 12; m && (window16_ & m); m >>= 1)
                    c++;
            skip(c < 7 ? 3 : c - 3);
            if (c > 16)
                throw Damaged();
            smallLen_[i++] = (uint8_t)c;
            if ((int)i == special)
                for (unsigned z = takeBits(2); z > 0; z--)
                    smallLen_[i++] = 0;
        }
        for (; i < 19; i++)
            smallLen_[i] = 0;
        build(n, smallLen_, 8, smallTable_);
    }

    void readSymbols()
    {
        unsigned count = takeBits(9);
        if (count == 0) {
            unsigned c = takeBits(9);
            if (c >= 510)
                throw Damaged();
            std::fill(symLen_.begin(), symLen_.end(), 0);
            std::fill(symTable_.begin(), symTable_.end(), (uint16_t)c);
            return;
        }
        if (count > 510)
            throw Damaged();
        unsigned i = 0;
        while (i < count) {
            unsigned c = readCode(smallTable_, 8, 19, smallLen_);
            if (c <= 2) {
                // Codes 0, 1 and 2 are runs of zero lengths: one, 3 to 18, or 20 to 531. A run may
                // pass count but not the 510 entries, hence the check before writing.
                unsigned z = c == 0 ? 1 : c == 1 ? takeBits(4) + 3 : takeBits(9) + 20;
                if (i + z > 510)
                    throw Damaged();
                while (z--)
                    symLen_[i++] = 0;
            } else {
                // Codes 3 to 18 stand for lengths 1 to 16.
                symLen_[i++] = (uint8_t)(c - 2);
            }
        }
        for (; i < 510; i++)
            symLen_[i] = 0;
        build(510, symLen_, 12, symTable_);
    }

    // Held by reference, so the caller's vector must outlive the model.
    const ByteVec& file_;
    uint32_t left_;
    int32_t originalSize_;
    std::string password_;
    uint8_t modifier_;
    size_t key_ = 0;
    uint64_t dataBits_, consumed_ = 0;
    uint16_t window16_ = 0;
    uint8_t inByte_ = 0;
    unsigned inBitsLeft_ = 0;
    // Starts as zeros because a match may reach back before the first output byte; the test clears
    // workBuffer for the same reason.
    std::vector<uint8_t> window_ = std::vector<uint8_t>(26624, 0);
    std::vector<uint8_t> smallLen_ = std::vector<uint8_t>(19, 0), symLen_ = std::vector<uint8_t>(510, 0);
    std::vector<uint16_t> smallTable_ = std::vector<uint16_t>(256, 0), symTable_ = std::vector<uint16_t>(4096, 0);
    std::vector<uint16_t> zero_ = std::vector<uint16_t>(1019, 0), one_ = std::vector<uint16_t>(1019, 0);
};

TEST(DecoderModel, AgreesOnSoundDamagedCutAndGarbledStreams)
{
    std::mt19937 rng(4711);
    int compared = 0, damaged = 0;
    for (int round = 0; round < 500; round++) {
        size_t size = rng() % 4 == 0 ? rng() % 300 : rng() % 60000;
        unsigned alphabet = 2 + rng() % 255;
        ByteVec data(size);
        for (size_t i = 0; i < size; i++)
            data[i] = (uint8_t)(rng() % 3 == 0 && i > 40 ? data[i - 1 - rng() % 40] : rng() % alphabet);
        ByteVec stream = encodeData(data, 1000 + rng() % 20000);
        uint32_t compressedSize = (uint32_t)stream.size();
        uint32_t originalSize = (uint32_t)size;
        switch (rng() % 7) {
        case 0: break;                                                    // sound
        case 1:                                                           // flipped bits
            for (int k = 0; k < 1 + (int)(rng() % 3) && !stream.empty(); k++)
                stream[rng() % stream.size()] ^= (uint8_t)(1u << (rng() % 8));
            break;
        // compressedSize keeps its old value, so decoding runs on into the fixture's extra byte
        // and then past the end of the file.
        case 2: stream.resize(rng() % (stream.size() + 1)); break;        // the file ends early
        case 3: compressedSize = (uint32_t)(rng() % (compressedSize + 1)); break;  // data ends early
        case 4: originalSize = (uint32_t)(size + rng() % 5000); break;   // a size too large
        case 5:                                                           // surplus data
            stream.resize(stream.size() + 1 + rng() % 600, (uint8_t)rng());
            compressedSize = (uint32_t)stream.size();
            break;
        case 6: originalSize = (uint32_t)(rng() % (size + 1)); break;    // a size too small
        }
        const bool garbled = rng() % 3 == 0;
        const std::string password = garbled ? std::string("pw!") + (char)('a' + rng() % 26) : "";
        const uint8_t modifier = (uint8_t)rng();
        ByteVec file = stream;
        // Garbling comes after the damage, so the key position matches the byte's place in the
        // file, just as key_ advances in the model.
        if (garbled)
            for (size_t i = 0; i < file.size(); i++)
                file[i] ^= (uint8_t)(modifier + (uint8_t)password[i % password.size()]);

        // The model reads the file and then the fixture's byte behind it.
        ByteVec modelFile = file;
        modelFile.push_back(EntryData::NEXT_HEADER_BYTE);
        Model model(modelFile, compressedSize, originalSize, password, modifier);
        bool modelDamaged = false;
        try {
            model.decode();
        } catch (Damaged&) {
            modelDamaged = true;
        }
        if (modelDamaged && garbled)
            continue;   // the real run would sit through the 5-second pause
        damaged += modelDamaged;

        EntryData entry(file, originalSize);
        // These must follow the EntryData constructor, which sets its own compressed size and
        // clears garbled and the modifier.
        header.compressedSize = compressedSize;
        header.garbled = garbled;
        header.passwordModifier = modifier;
        switches.password = password.c_str();
        memset(workBuffer, 0, sizeof workBuffer);
        memset(symbolTable, 0, sizeof symbolTable);
        memset(smallTable, 0, sizeof smallTable);
        memset(treeZero, 0, sizeof treeZero);
        memset(treeOne, 0, sizeof treeOne);
        CapturedOutput output;
        runningCrc = 0xFFFFFFFFUL;
        garbleRestart();
        Outcome o = runCatchingFatal([] { decodeEntry(); });
        // The pointer set above belongs to this round's local string and must not outlast it.
        switches.password = "";
        ByteVec got = output.bytes();

        ASSERT_EQ(o.fatal, modelDamaged) << "round " << round << o.out;
        // On damage only the verdict and the message are compared, not the partial output or the
        // stream position.
        if (o.fatal) {
            EXPECT_EQ(o.out, "\nBad file data\n") << "round " << round;
            continue;
        }
        compared++;
        ASSERT_EQ(got.size(), model.out.size()) << "round " << round;
        ASSERT_TRUE(got == model.out) << "round " << round;
        EXPECT_EQ(~runningCrc, crcOf(model.out)) << "round " << round;
        EXPECT_EQ(entry.consumed(), (long)model.pos) << "round " << round;
        EXPECT_EQ(header.compressedSize, model.left()) << "round " << round;
    }
    // Both kinds of outcome are well represented.
    EXPECT_GT(compared, 200);
    EXPECT_GT(damaged, 50);
}

} // namespace
