// The unit tests' entry: each test starts from the core as a run starts,
// whatever ran before it in this process and in whatever order.
#include "driver/driver.h"
#include "platform/host/host.h"

#include <gtest/gtest.h>

namespace {

class ResetCoreBeforeEachTest : public ::testing::EmptyTestEventListener {
    // The host's kept directories and own file go too, as for a new process.
    void OnTestStart(const ::testing::TestInfo&) override
    {
        resetCoreState();
        forgetHostDirectories();
    }
};

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetCoreBeforeEachTest);
    return RUN_ALL_TESTS();
}
