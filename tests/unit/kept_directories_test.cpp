// The host layer keeps the directories it walked. A kept directory that is
// moved away or removed and replaced, by a link or by another directory,
// between two calls must never be written through: the next call walks
// again and meets what stands there now.
#include "fs/fs.h"
#include "platform/host/host.h"
#include "support/harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using qeztest::Scratch;

namespace {

bool writeFile(const std::string& name, const char* text)
{
    FILE* f = openStream(name.c_str(), "wb");
    if (!f)
        return false;
    fputs(text, f);
    return closeStream(f) == 0;
}

struct Replacement {
    const char* what;
    // Replaces T/sub, which the layer has walked, while O is outside.
    void (*replace)(const std::string& T, const std::string& O);
    bool written;  // whether T/sub/B.TXT can be written afterwards
};

void PrintTo(const Replacement& c, std::ostream* os) { *os << c.what; }

class KeptDirectories : public ::testing::TestWithParam<Replacement> {};

TEST_P(KeptDirectories, AReplacedDirectoryIsWalkedAgain)
{
    const Replacement& c = GetParam();
    for (bool longNames : { false, true }) {
        longNamesInUse = longNames;
        Scratch dir;
        std::string T = dir / "T", O = dir / "O";
        dir.write("T/sub/.keep", "");
        dir.write("O/.keep", "");
        ASSERT_TRUE(writeFile(T + "/SUB/A.TXT", "a"));
        EXPECT_TRUE(fileExists((T + "\\SUB\\A.TXT").c_str()));

        c.replace(T, O);

        bool written = writeFile(T + "/SUB/B.TXT", "b");
        EXPECT_EQ(written, c.written) << c.what;
        EXPECT_FALSE(dir.exists("O/B.TXT")) << c.what;
        EXPECT_FALSE(dir.exists("moved/B.TXT")) << c.what;
        if (c.written)
            EXPECT_EQ(dir.read("T/sub/B.TXT"), "b") << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, KeptDirectories, ::testing::Values(
    Replacement{ "moved_away_and_linked_outside",
                 [](const std::string& T, const std::string& O) {
                     ASSERT_EQ(rename((T + "/sub").c_str(), (T + "/../moved").c_str()), 0);
                     ASSERT_EQ(symlink(O.c_str(), (T + "/sub").c_str()), 0);
                 },
                 false },
    Replacement{ "moved_away_and_made_anew",
                 [](const std::string& T, const std::string&) {
                     ASSERT_EQ(rename((T + "/sub").c_str(), (T + "/../moved").c_str()), 0);
                     ASSERT_EQ(mkdir((T + "/sub").c_str(), 0777), 0);
                 },
                 true },
    Replacement{ "removed_and_linked_outside",
                 [](const std::string& T, const std::string& O) {
                     ASSERT_EQ(unlink((T + "/sub/A.TXT").c_str()), 0);
                     ASSERT_EQ(unlink((T + "/sub/.keep").c_str()), 0);
                     ASSERT_EQ(rmdir((T + "/sub").c_str()), 0);
                     ASSERT_EQ(symlink(O.c_str(), (T + "/sub").c_str()), 0);
                 },
                 false },
    Replacement{ "parent_moved_away",
                 [](const std::string& T, const std::string& O) {
                     ASSERT_EQ(rename(T.c_str(), (T + "/../moved").c_str()), 0);
                     ASSERT_EQ(symlink(O.c_str(), T.c_str()), 0);
                 },
                 false }
), [](const auto& info) { return std::string(info.param.what); });

// The module's temporary files never outlive an output that was discarded,
// and the clean-up's delete leaves the file that was being replaced.
TEST(Outputs, ADiscardedOutputLeavesTheOldFile)
{
    Scratch dir;
    dir.write("OLD.TXT", "old");
    std::string name = dir / "OLD.TXT";
    FILE* f = openStream(name.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("new and partial", f);
    discardPendingOutput();
    EXPECT_EQ(closeStream(f), 0);
    EXPECT_EQ(deleteFile(name.c_str()), 0);  // the clean-up's delete
    EXPECT_EQ(dir.read("OLD.TXT"), "old");
    EXPECT_EQ(dir.tree(), std::vector<std::string>{ "OLD.TXT" });

    // The next output is written as usual.
    ASSERT_TRUE(writeFile(name, "next"));
    EXPECT_EQ(dir.read("OLD.TXT"), "next");
    EXPECT_EQ(dir.tree(), std::vector<std::string>{ "OLD.TXT" });
}

} // namespace
