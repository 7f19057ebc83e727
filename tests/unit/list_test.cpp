// The listing's arithmetic and attribute text.
#include "entries/entries.h"
#include "progress/progress.h"

#include <gtest/gtest.h>

TEST(PerMille, RatiosInThousandths)
{
    struct { int32_t part, whole; uint16_t result; } table[] = {
        { 1, 3, 333 },
        { 2, 3, 667 },
        { 1, 2000, 1 },
        { 9995, 10000, 1000 },
        { 500, 1000, 500 },
        { 1050, 1000, 1050 },
        { 300000000, 600000000, 500 },
        { 0, 7, 0 },
        { 5, 0, 0 },
        { 0, 0, 0 },
        { 200, 3, 1131 },          // 66667 keeps its low 16 bits
        { 45678, 52345, 873 },
        { 2147483647, 2147483647, 1000 },  // whole scaled down three times
        { 214748365, 214748365, 1000 },    // just above the scaling bound
        { 1, 2147483647, 0 },
        // sizes above 2 GiB arrive negative; the arithmetic wraps, never traps
        { 1, -1, 65037 },           // the overflow test halves both: 499 / -1
        { 100, -1, 15537 },         // 49999 / -1, low 16 bits
        { -2147483647 - 1, -1, 1 }, // part wraps to 0: (0 - 1) / -1
        { -2147483647 - 1, 3, 0 },
    };
    for (const auto& row : table)
        EXPECT_EQ(perMille(row.part, row.whole), row.result) << row.part << " / " << row.whole;
}

TEST(FormatAttributes, LettersForArchiveSystemHiddenReadOnly)
{
    struct { uint16_t mode; const char* text; } table[] = {
        { 0x00, "---W" },
        { 0x20, "A--W" },
        { 0x21, "A--R" },
        { 0x27, "ASHR" },
        { 0x04, "-S-W" },
        { 0x02, "--HW" },
        { 0xFFD8, "---W" },  // directory, label and high bits are ignored
    };
    for (const auto& row : table) {
        char out[5];
        memset(out, 'x', sizeof out);
        formatAttributes(out, row.mode);
        EXPECT_STREQ(out, row.text) << row.mode;
    }
}
