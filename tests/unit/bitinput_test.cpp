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
        // Now and then more than a block of input.
        ByteVec data(round % 20 == 0 ? IN_BUFFER_SIZE + 904 + rng() % IN_BUFFER_SIZE : rng() % 40);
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

// A reader of single bytes holds 16 to 23 bits beyond those consumed: after
// c bits it has read ceil((c + 16) / 8) bytes, never more than the data.
uint32_t byteReaderTaken(size_t dataSize, size_t consumedBits)
{
    return (uint32_t)std::min(dataSize, (consumedBits + 16 + 7) / 8);
}

TEST(BitInput, ProgressAndStopShowWhatAReaderOfSingleBytesWouldHaveRead)
{
    std::mt19937 rng(5150);
    // Sizes around and well past a block of input, so that bytes wait in
    // the accumulator and in the block across refills.
    for (size_t size : { (size_t)0, (size_t)1, (size_t)7, (size_t)300, (size_t)2 * IN_BUFFER_SIZE + 808 }) {
        ByteVec data(size);
        for (auto& b : data)
            b = (uint8_t)rng();
        for (int round = 0; round < 12; round++) {
            size_t target = size == 0 ? 0 : rng() % (size * 8 + 16);
            EntryData entry(data);
            startBitInput();
            size_t pos = 0;
            while (pos < target) {
                unsigned n = std::min<size_t>(1 + rng() % 16, target - pos);
                skipBits(bitInput, n);
                pos += n;
                ASSERT_EQ(byteReaderUnread(bitInput), size - byteReaderTaken(size, pos))
                    << "size " << size << " at bit " << pos;
            }
            stopBitInput();
            EXPECT_EQ(entry.consumed(), (long)byteReaderTaken(size, pos)) << "size " << size << " at bit " << pos;
            EXPECT_EQ(header.compressedSize, size - byteReaderTaken(size, pos));
        }
    }
}

TEST(BitInput, ADataSizeBeyondTheArchiveCountsWithoutOverflow)
{
    // The archive file ends long before the data that the header promises:
    // the missing bytes read as 0xFF, and the counts stay exact.
    EntryData entry({ 0x12, 0x34, 0x56 });
    header.compressedSize = 0xFFFFFFF0UL;
    startBitInput();
    EXPECT_EQ(takeBits(bitInput, 16), 0x1234);
    EXPECT_EQ(takeBits(bitInput, 16), 0x5660);   // the byte behind stands for the next header
    EXPECT_EQ(takeBits(bitInput, 16), 0xFFFF);   // then the file ends
    EXPECT_EQ(byteReaderUnread(bitInput), 0xFFFFFFF0UL - 8);
    stopBitInput();
    EXPECT_EQ(header.compressedSize, 0xFFFFFFF0UL - 8);
    EXPECT_EQ(entry.consumed(), 4);   // the stream ends at the file's end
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
