// CRC-32 over runs of every length, at any alignment and split into calls
// anywhere, must give the register of the plain byte-at-a-time update.
#include "archive/archive.h"
#include "qezlib/writer.h"

#include <gtest/gtest.h>

#include <random>

namespace {

TEST(Crc32Runs, EveryLengthAndSplitMatchesTheReference)
{
    crcInit();
    std::mt19937 rng(802);
    std::vector<uint8_t> data(70000);
    for (auto& b : data)
        b = (uint8_t)rng();
    // Around each width of folding (16, 64, 128, 256 bytes and more).
    std::vector<size_t> lengths = { 63,   64,   65,   79,   80,   127,  128,   129,   143,  144,
                                    255,  256,  257,  271,  272,  383,  384,   385,   511,  512,
                                    1023, 1024, 1025, 1026, 1027, 4099, 26624, 26625, 65535 };
    for (size_t n = 0; n <= 40; n++)
        lengths.push_back(n);
    for (int i = 0; i < 40; i++)
        lengths.push_back(rng() % 65536);
    for (size_t n : lengths) {
        runningCrc = 0xFFFFFFFFUL;
        crcUpdate(data.data(), (uint16_t)n);
        ASSERT_EQ(~runningCrc, qez::crc32(data.data(), n)) << n;
        size_t at = 1 + rng() % 15;   // an unaligned start
        runningCrc = 0xFFFFFFFFUL;
        crcUpdate(data.data() + at, (uint16_t)n);
        ASSERT_EQ(~runningCrc, qez::crc32(data.data() + at, n)) << n << " at " << at;
        // The same bytes in two calls, the second one long again.
        size_t cut = rng() % (n + 1);
        runningCrc = 0xFFFFFFFFUL;
        crcUpdate(data.data(), (uint16_t)cut);
        crcUpdate(data.data() + cut, (uint16_t)(n - cut));
        ASSERT_EQ(~runningCrc, qez::crc32(data.data(), n)) << n << " cut " << cut;
    }
}

} // namespace
