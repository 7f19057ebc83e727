// The packer of QEZSFX.EXE on the host: the call filter, the compression's
// round trip over a table of images, the decoder against damaged streams,
// and (with the DOS build) the module as the build packed it.
#include "lzpack.h"
#include "support/bytes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

using lzpack::Bytes;

namespace {

Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Code-like data: calls of a few routines from everywhere, between runs of
// the same few instructions.
Bytes callsEverywhere(size_t n)
{
    std::mt19937 rng(3);
    const uint32_t targets[] = { 0x0123, 0x2000, 0x0040 };
    Bytes b;
    while (b.size() + 6 <= n) {
        if (rng() % 3 == 0) {
            uint32_t rel = targets[rng() % 3] - (uint32_t)(b.size() + 6);
            b = b + Bytes{ 0x66, 0xE8, (uint8_t)rel, (uint8_t)(rel >> 8), (uint8_t)(rel >> 16), (uint8_t)(rel >> 24) };
        } else {
            b = b + Bytes{ 0x8B, 0x46, (uint8_t)(rng() % 4), 0x50 };
        }
    }
    b.resize(n, 0x90);
    return b;
}

// --- The call filter -------------------------------------------------------

struct FilterCase {
    const char* label;
    Bytes image, filtered;
};

TEST(CallFilter, MakesDisplacementsAbsoluteAndBack)
{
    const FilterCase cases[] = {
        // A call to offset 0 from offset 0: its displacement is -6.
        { "call_to_start", { 0x66, 0xE8, 0xFA, 0xFF, 0xFF, 0xFF }, { 0x66, 0xE8, 0, 0, 0, 0 } },
        // The displacement is counted from the next instruction, at 7 + 6.
        { "forward", { 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x66, 0xE8, 0x10, 0, 0, 0 },
          { 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x66, 0xE8, 0x1D, 0, 0, 0 } },
        // The sum carries into the upper word.
        { "carry", { 0x66, 0xE8, 0xFE, 0xFF, 0x00, 0x00 }, { 0x66, 0xE8, 0x04, 0x00, 0x01, 0x00 } },
        // At the very end, whole: converted; one byte short: left alone.
        { "whole_at_end", { 0x00, 0x66, 0xE8, 1, 0, 0, 0 }, { 0x00, 0x66, 0xE8, 8, 0, 0, 0 } },
        { "cut_at_end", { 0x00, 0x00, 0x66, 0xE8, 1, 0, 0 }, { 0x00, 0x00, 0x66, 0xE8, 1, 0, 0 } },
        { "pair_at_end", { 0x00, 0x66, 0xE8 }, { 0x00, 0x66, 0xE8 } },
        // A prefix twice: the call starts at the second.
        { "prefix_twice", { 0x66, 0x66, 0xE8, 0, 0, 0, 0 }, { 0x66, 0x66, 0xE8, 7, 0, 0, 0 } },
        // 66 E8 inside a displacement is part of the call, not a call.
        { "pair_inside", { 0x66, 0xE8, 0x66, 0xE8, 0x00, 0x00, 0x90 }, { 0x66, 0xE8, 0x6C, 0xE8, 0x00, 0x00, 0x90 } },
        // Back to back.
        { "two_calls", { 0x66, 0xE8, 0, 0, 0, 0, 0x66, 0xE8, 0, 0, 0, 0 },
          { 0x66, 0xE8, 6, 0, 0, 0, 0x66, 0xE8, 12, 0, 0, 0 } },
        { "empty", {}, {} },
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes b = c.image;
        lzpack::filterCalls(b);
        EXPECT_EQ(b, c.filtered);
        lzpack::unfilterCalls(b);
        EXPECT_EQ(b, c.image);
    }
}

TEST(CallFilter, ReverseHoldsOverDenseCalls)
{
    // Every other byte pair a call's start, so that hits overlap every way.
    std::mt19937 rng(11);
    Bytes b(5000);
    for (uint8_t& c : b) {
        unsigned r = rng() % 3;
        c = r == 0 ? 0x66 : r == 1 ? 0xE8 : (uint8_t)rng();
    }
    Bytes f = b;
    lzpack::filterCalls(f);
    EXPECT_NE(f, b);
    lzpack::unfilterCalls(f);
    EXPECT_EQ(f, b);
}

// --- The round trip ----------------------------------------------------------

struct RoundTrip {
    const char* label;
    Bytes image;
};

void expectRoundTrip(const Bytes& image)
{
    Bytes packed = lzpack::pack(image), back;
    size_t used = 0;
    ASSERT_TRUE(lzpack::unpack(packed + Bytes{ 0xAB, 0xCD }, image.size(), back, used));
    EXPECT_EQ(used, packed.size()) << "the stream ends at its end token";
    EXPECT_EQ(back, image);
    // Incompressible data grows by its literals' flags, and no more.
    EXPECT_LE(packed.size(), image.size() + image.size() / 8 + 2);
}

TEST(LzPack, RoundTrip)
{
    const RoundTrip cases[] = {
        { "empty", {} },
        { "one_byte", { 0x42 } },
        { "two_same", { 7, 7 } },
        { "all_zero", Bytes(20000, 0) },
        { "zero_then_noise", Bytes(300, 0) + noise(3000, 1) + Bytes(60000 - 3300, 0) },
        { "noise", noise(30000, 2) },
        { "noise_repeated_far", noise(20000, 4) + noise(20000, 4) + noise(20000, 4) },
        { "calls", callsEverywhere(20000) },
        { "calls_cut_at_end", callsEverywhere(20000) + Bytes{ 0x66, 0xE8, 1, 2, 3 } },
        { "short_offsets", [] {
             Bytes b;
             for (int i = 0; i < 4000; i++)
                 b.push_back((uint8_t)(i % 127 == 0 ? i : i % 5));
             return b;
         }() },
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.label);
        expectRoundTrip(c.image);
    }
}

TEST(LzPack, RepetitionPacksSmall)
{
    // An offset far back, then repeated: 60,000 bytes of three blocks.
    Bytes packed = lzpack::pack(noise(20000, 4) + noise(20000, 4) + noise(20000, 4));
    EXPECT_LT(packed.size(), 20000 + 20000 / 8 + 40);
    EXPECT_LT(lzpack::pack(Bytes(20000, 0)).size(), 40u);
}

// --- The decoder against damaged streams -----------------------------------

struct Damaged {
    const char* label;
    Bytes stream;
    size_t limit;
};

TEST(LzPack, DecoderRefusesDamage)
{
    // Bits 0 (literal) 1 1 (end) in 0x60, then 'A' and the end byte 0: "A".
    Bytes out;
    size_t used = 0;
    ASSERT_TRUE(lzpack::decompress({ 0x60, 'A', 0 }, 10, out, used));
    EXPECT_EQ(out, (Bytes{ 'A' }));
    EXPECT_EQ(used, 3u);

    // 0 'A'; 1 0, gamma(3) "1 0", offset byte 0: offset 1; gamma(255)
    // "1 1" six times then "1 0"; 1 1 and 0: the end. 256 times 'A'.
    const Bytes RUN = { 0x57, 'A', 0x00, 0xFF, 0xD8, 0x00 };
    ASSERT_TRUE(lzpack::decompress(RUN, 1000, out, used));
    EXPECT_EQ(out, Bytes(256, 'A'));

    const Damaged cases[] = {
        { "nothing", {}, 10 },
        { "no_end_token", { 0x60, 'A' }, 10 },
        { "beyond_limit", { 0x60, 'A', 0 }, 0 },
        // 1 1, then offset 2 with nothing decoded.
        { "offset_before_start", { 0xC0, 0x04 }, 10 },
        // 0 'A', then 1 0 gamma(2) gamma(2): the last offset, with none yet.
        { "repeat_first", { 0x40, 'A' }, 10 },
        // 0 'A', then 1 0 and a gamma that goes on beyond a word.
        { "gamma_overflow", { 0x5F, 'A', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF }, 100000 },
        // The run of 256 'A' above with room for 100.
        { "match_beyond_limit", RUN, 100 },
    };
    for (const Damaged& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes o;
        size_t u = 0;
        EXPECT_FALSE(lzpack::decompress(c.stream, c.limit, o, u));
    }
}

// --- The module as built ----------------------------------------------------

#ifdef QEZSFX_PLAIN_PATH
TEST(PackedModule, RealImageRoundTrips)
{
    Bytes plain = readFile(QEZSFX_PLAIN_PATH);
    ASSERT_GT(plain.size(), 32u);
    Bytes image(plain.begin() + 32, plain.end());
    expectRoundTrip(image);
}

TEST(PackedModule, BannerInClearAndHeaderAsksTheSameMemory)
{
    Bytes packed = readFile(QEZSFX_EXE_PATH), plain = readFile(QEZSFX_PLAIN_PATH);
    ASSERT_GT(packed.size(), 32u);
    ASSERT_GT(plain.size(), 32u);
    const std::string banner = "QEZ Archive Self-Extractor";
    std::string head(packed.begin(), packed.begin() + (long)std::min<size_t>(packed.size(), 512));
    EXPECT_NE(head.find(banner), std::string::npos) << "the banner is in the stub, in clear";

    // DOS gives a program its file's whole pages less the header, and the
    // minimum allocation: the packed module is given what the unpacked one
    // is, which is at least what it needs (its exact image and minimum).
    auto word = [](const Bytes& b, size_t at) { return (unsigned)(b[at] | b[at + 1] << 8); };
    auto asked = [&](const Bytes& b) { return word(b, 4) * 32 - 2 + word(b, 10); };
    unsigned need = (unsigned)(plain.size() - 32 + 15) / 16 + word(plain, 10);
    EXPECT_EQ(asked(packed), asked(plain));
    EXPECT_GE(asked(packed), need);
    EXPECT_LT(packed.size(), plain.size());
    // The stub starts with the module's own stack, as the loader gives it.
    EXPECT_EQ(word(packed, 14), word(plain, 14));
    EXPECT_EQ(word(packed, 16), word(plain, 16));
}
#endif

} // namespace
