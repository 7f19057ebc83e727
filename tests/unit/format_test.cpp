// CRC-32, DOS date-time text, native hosts and the name helpers.
#include "archive/archive.h"

#include <gtest/gtest.h>

TEST(Crc32, StandardCheckValueAndEmptyBlock)
{
    crcInit();
    // The caller presets the register to all ones and complements the result; crcUpdate does
    // neither, so a zero-length block leaves ~0xFFFFFFFF, which is 0.
    runningCrc = 0xFFFFFFFFUL;
    crcUpdate((const uint8_t*)"123456789", 9);
    EXPECT_EQ(~runningCrc, 0xCBF43926u);
    runningCrc = 0xFFFFFFFFUL;
    crcUpdate(nullptr, 0);
    EXPECT_EQ(~runningCrc, 0u);  // an empty entry checks against a CRC of 0
}

TEST(DosTimestamp, FieldsPrintedAsTheyStand)
{
    // No field is range-checked: all ones gives year 1980 + 127, month 15 and second 31 * 2 = 62.
    // Seconds are stored halved, so the last row's 4 prints as 08.
    struct { uint32_t t; const char* text; } table[] = {
        { 0, "1980-00-00 00:00:00" },
        { 0xFFFFFFFFu, "2107-15-31 31:63:62" },
        { (17u << 25) | (3u << 21) | (14u << 16) | (10u << 11) | (22u << 5) | 4u, "1997-03-14 10:22:08" },
    };
    for (const auto& row : table) {
        // 19 characters and the terminating zero.
        char out[20];
        formatDosTimestamp(out, row.t);
        EXPECT_STREQ(out, row.text);
    }
}

TEST(NativeHost, OnlyMsDosAndWin95)
{
    for (unsigned h = 0; h < 256; h++)
        EXPECT_EQ(isNativeHost((uint16_t)h), h == 0 || h == 10) << h;
}

TEST(NameHelpers, BasePositionAndConversions)
{
    // The result is the index just behind the last separator; a trailing one gives the string's
    // length, an empty base name.
    EXPECT_EQ(basePosition("A\\B\\C.TXT"), 4);
    EXPECT_EQ(basePosition("C.TXT"), 0);
    EXPECT_EQ(basePosition("C:X/Y"), 4);
    EXPECT_EQ(basePosition("DIR\\"), 4);
    char name[] = "dir/sub/file";
    slashesToBackslashes(name);
    EXPECT_STREQ(name, "dir\\sub\\file");
    // Clearing bit 7 turns 0xC1 into 0x41 'A' and 0xE2 into 0x62 'b'.
    char high[] = "\xC1\xE2z";
    stripHighBits(high);
    EXPECT_STREQ(high, "Abz");
}
