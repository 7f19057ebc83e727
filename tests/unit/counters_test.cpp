// The run's counters stop at their largest value instead of wrapping: a
// wrapped error count of 0 would report failures as success.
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
    filesProcessed = 32766;
    countProcessed();
    countProcessed();
    EXPECT_EQ(filesProcessed, 32767);
    resetCoreState();
}
