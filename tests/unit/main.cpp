// The unit tests' entry: each test starts from the core as a run starts,
// whatever ran before it in this process and in whatever order.
#include "driver/driver.h"

#include <gtest/gtest.h>

namespace {

class ResetCoreBeforeEachTest : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { resetCoreState(); }
};

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetCoreBeforeEachTest);
    return RUN_ALL_TESTS();
}
