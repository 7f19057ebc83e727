// Bit input: the 16-bit look-ahead window, refills one byte at a time from
// the entry's data only, zero bits past its end, one key byte per data byte,
// and the end of the run once more than 16 bits past the data are consumed.
#include "decode_fixture.h"
#include "decode/internal.h"

#include <random>

using namespace qeztest;

namespace {

// Bit i of data, most significant bit of each byte first; 0 past the end.
unsigned bitAt(const ByteVec& data, size_t i)
{
    if (i / 8 >= data.size())
        return 0;
    return (data[i / 8] >> (7 - i % 8)) & 1;
}

uint16_t windowAt(const ByteVec& data, size_t bitPos)
{
    unsigned w = 0;
    for (size_t i = 0; i < 16; i++)
        w = w << 1 | bitAt(data, bitPos + i);
    return (uint16_t)w;
}

TEST(BitInput, StartLoadsTheFirstTwoBytesFirstByteHigh)
{
    EntryData entry({ 0xA5, 0x3C, 0x0F, 0x77 });
    startBitInput();
    EXPECT_EQ(bitWindow(bitInput), 0xA53C);
    EXPECT_EQ(takeBits(bitInput, 16), 0xA53C);
    EXPECT_EQ(bitWindow(bitInput), 0x0F77);
    EXPECT_EQ(header.compressedSize, 0u);
}

TEST(BitInput, ShortDataIsFollowedByZeroBits)
{
    {
        EntryData entry({});
        startBitInput();
        EXPECT_EQ(bitWindow(bitInput), 0);
        EXPECT_EQ(takeBits(bitInput, 16), 0);
        EXPECT_EQ(entry.consumed(), 0);
    }
    {
        EntryData entry({ 0xC3 });
        startBitInput();
        EXPECT_EQ(bitWindow(bitInput), 0xC300);
        EXPECT_EQ(takeBits(bitInput, 4), 0xC);
        EXPECT_EQ(bitWindow(bitInput), 0x3000);
        EXPECT_EQ(entry.consumed(), 1);
    }
}

TEST(BitInput, ZeroWidthOperationsChangeNothing)
{
    EntryData entry({ 0x12, 0x34, 0x56 });
    startBitInput();
    skipBits(bitInput, 3);
    uint16_t before = bitWindow(bitInput);
    skipBits(bitInput, 0);
    EXPECT_EQ(bitWindow(bitInput), before);
    EXPECT_EQ(takeBits(bitInput, 0), 0);
    EXPECT_EQ(bitWindow(bitInput), before);
    EXPECT_EQ(takeBits(bitInput, 13), 0x1234 & 0x1FFF);
}

TEST(BitInput, SkipsAboveSixteenDropExactlyThatManyBitsFromAnyOffset)
{
    ByteVec data = { 0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89 };
    for (unsigned offset = 0; offset < 8; offset++)
        for (unsigned n = 16; n <= 20; n++) {
            EntryData entry(data);
            startBitInput();
            skipBits(bitInput, offset);
            skipBits(bitInput, n);
            EXPECT_EQ(bitWindow(bitInput), windowAt(data, offset + n)) << "offset " << offset << " n " << n;
        }
}

TEST(BitInput, RandomSkipsAndTakesMatchTheBitString)
{
    std::mt19937 rng(4711);
    for (int round = 0; round < 200; round++) {
        ByteVec data(rng() % 40);
        for (auto& b : data)
            b = (uint8_t)rng();
        EntryData entry(data);
        startBitInput();
        size_t pos = 0;
        // Stay within the 16 bits past the end that a stream may consume.
        while (pos + 20 <= data.size() * 8 + 16) {
            unsigned n = rng() % 21;
            ASSERT_EQ(bitWindow(bitInput), windowAt(data, pos));
            if (n <= 16 && rng() % 2) {
                uint16_t expected = n == 0 ? 0 : (uint16_t)(windowAt(data, pos) >> (16 - n));
                ASSERT_EQ(takeBits(bitInput, n), expected);
            } else {
                skipBits(bitInput, n);
            }
            pos += n;
        }
        EXPECT_EQ(bitWindow(bitInput), windowAt(data, pos));
        // Never a byte beyond the entry's data.
        EXPECT_EQ(entry.consumed(), (long)data.size());
        EXPECT_EQ(header.compressedSize, 0u);
    }
}

TEST(BitInput, GarbledDataUsesOneKeyBytePerDataByteRead)
{
    // Password "AB", modifier 0xF0: keys 0x31, 0x32 (sums above 255 wrap).
    ByteVec plain = { 0x11, 0x22, 0x33 };
    ByteVec coded = { 0x11 ^ 0x31, 0x22 ^ 0x32, 0x33 ^ 0x31 };
    EntryData entry(coded);
    header.garbled = true;
    header.passwordModifier = 0xF0;
    switches.password = "AB";
    garbleRestart();
    startBitInput();
    EXPECT_EQ(takeBits(bitInput, 16), 0x1122);
    EXPECT_EQ(takeBits(bitInput, 16), 0x3300);   // eight zero bits past the end
    // Three data bytes read, three keys used: the next key is the second
    // password character's.
    EXPECT_EQ(garbleNextKey(), 0x32);
    garbleRestart();
    EXPECT_EQ(garbleNextKey(), 0x31);
}

TEST(BitInput, ConsumingMoreThanSixteenBitsPastTheDataIsDamage)
{
    {
        EntryData entry({ 0xFF, 0xFF });
        Outcome o = runCatchingFatal([] {
            startBitInput();
            skipBits(bitInput, 16);
            skipBits(bitInput, 16);   // exactly 16 bits past the end: still sound
        });
        EXPECT_FALSE(o.fatal);
    }
    {
        EntryData entry({ 0xFF, 0xFF });
        Outcome o = runCatchingFatal([] {
            startBitInput();
            skipBits(bitInput, 16);
            skipBits(bitInput, 16);
            skipBits(bitInput, 1);
        });
        EXPECT_TRUE(o.fatal);
        EXPECT_EQ(o.out, "\nBad file data\n");
    }
}

} // namespace
