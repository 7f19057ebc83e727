// The error count stops at its largest value instead of wrapping: a
// wrapped error count of 0 would report failures as success. The count of
// files goes on past 32,767, which a DOS disk holds.
#include "driver/driver.h"
#include "run/run.h"

#include <gtest/gtest.h>

TEST(Counters, SaturateAtTheirLargestValue)
{
    resetCoreState();
    errorCount = 65534;
    countError();
    countError();
    EXPECT_EQ(errorCount, 65535);
    filesProcessed = 32767;
    countProcessed();
    EXPECT_EQ(filesProcessed, 32768u);
    filesProcessed = 65535;
    countProcessed();
    EXPECT_EQ(filesProcessed, 65536u);
    resetCoreState();
}
