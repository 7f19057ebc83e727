// Sorting arguments into switches, target directory and file arguments,
// and the built-in command line.
#include "driver/driver.h"
#include "run/run.h"

#include <gtest/gtest.h>
#include <deque>
#include <string>
#include <vector>

namespace {

class SwitchParsing : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetCoreState();
    }
    void TearDown() override { resetCoreState(); }  // the switches point into store_
    // Classifies copies of the arguments, kept for the whole test: the
    // switches point into them.
    void classify(const std::vector<std::string>& args)
    {
        for (const auto& a : args) {
            store_.push_back(a);
            classifyArgument(store_.back().data());
        }
    }
    std::vector<std::string> fileArgs() const
    {
        return std::vector<std::string>(switches.fileArgs, switches.fileArgs + switches.fileArgCount);
    }
    std::deque<std::string> store_;  // a deque never moves its elements
};

TEST_F(SwitchParsing, FirstSwitchFixesTheSwitchCharacter)
{
    classify({ "-x", "/y", "-K" });
    EXPECT_EQ(switches.switchChar, '-');
    EXPECT_TRUE(sw(SW_X));
    EXPECT_TRUE(sw(SW_K));
    EXPECT_FALSE(sw(SW_Y));
    EXPECT_EQ(fileArgs(), std::vector<std::string>{ "/y" });
}

TEST_F(SwitchParsing, LettersCombineInEitherCase)
{
    classify({ "-xY", "-z" });
    EXPECT_TRUE(sw(SW_X));
    EXPECT_TRUE(sw(SW_Y));
    EXPECT_TRUE(sw(SW_Z));
    for (int s = 0; s < SWITCH_COUNT; s++)
        if (s != SW_X && s != SW_Y && s != SW_Z)
            EXPECT_FALSE(switches.flag[s]) << s;
}

TEST_F(SwitchParsing, PasswordTakesTheRestOfTheArgument)
{
    classify({ "-ygSeCrEt-x" });
    EXPECT_TRUE(sw(SW_G));
    EXPECT_FALSE(sw(SW_X));
    EXPECT_STREQ(switches.password, "SeCrEt-x");
}

TEST_F(SwitchParsing, GAtTheEndLeavesThePasswordEmpty)
{
    classify({ "-yg" });
    EXPECT_TRUE(sw(SW_G));
    EXPECT_STREQ(switches.password, "");
}

TEST_F(SwitchParsing, TwoSwitchCharactersEndTheSwitches)
{
    classify({ "--", "-y", "-x" });
    EXPECT_TRUE(switches.endOfSwitches);
    EXPECT_FALSE(sw(SW_Y));
    EXPECT_EQ(fileArgs(), (std::vector<std::string>{ "-y", "-x" }));
}

TEST_F(SwitchParsing, OnlyTheFirstDirectoryLikeNameBeforeAnyFileIsTheTarget)
{
    struct Row {
        std::vector<std::string> args;
        std::string target;
        std::vector<std::string> files;
    } rows[] = {
        { { "C:\\APP\\", "A.TXT" }, "C:\\APP\\", { "A.TXT" } },
        { { "DEST/", "OTHER\\" }, "DEST/", { "OTHER\\" } },
        { { "A:", "B.TXT" }, "A:", { "B.TXT" } },
        { { "DIR\\  " }, "DIR\\  ", {} },          // trailing blanks are passed over
        { { "A.TXT", "C:\\APP\\" }, "", { "A.TXT", "C:\\APP\\" } },
        { { "", "   ", "X" }, "", { "X" } },         // empty and blank arguments are ignored
    };
    for (const Row& row : rows) {
        SetUp();
        classify(row.args);
        EXPECT_EQ(std::string(switches.targetDir), row.target);
        EXPECT_EQ(fileArgs(), row.files);
    }
}

TEST_F(SwitchParsing, StarNeedsDInTheSameOrAnEarlierArgument)
{
    classify({ "-*" });
    EXPECT_FALSE(sw(SW_STAR));
    classify({ "-d*" });
    EXPECT_TRUE(sw(SW_STAR));
    SetUp();
    classify({ "-d", "-*" });
    EXPECT_TRUE(sw(SW_STAR));
}

TEST_F(SwitchParsing, BuiltInCommandLine)
{
    static char comment1[] = "))-yx  DEST\\ a.txt\nshown from here";
    const char* shown = applyBuiltInCommandLine(comment1);
    EXPECT_STREQ(shown, "shown from here");
    EXPECT_TRUE(sw(SW_Y));
    EXPECT_TRUE(sw(SW_X));
    EXPECT_STREQ(switches.targetDir, "DEST\\");
    EXPECT_EQ(fileArgs(), std::vector<std::string>{ "a.txt" });

    SetUp();
    static char comment2[] = "no parentheses";
    EXPECT_EQ(applyBuiltInCommandLine(comment2), comment2);

    // A tab does not separate; the first line is copied up to 80 characters.
    SetUp();
    std::string longLine = "))-y A\tB " + std::string(90, 'F');
    std::vector<char> text(longLine.begin(), longLine.end());
    text.push_back(0);
    shown = applyBuiltInCommandLine(text.data());
    EXPECT_EQ(shown, text.data() + 82);
    EXPECT_TRUE(sw(SW_Y));
    EXPECT_EQ(fileArgs(), (std::vector<std::string>{ "A\tB", std::string(73, 'F') }));

    // Only blanks: no arguments, shown from the second line.
    SetUp();
    static char comment3[] = "))   \nrest";
    EXPECT_STREQ(applyBuiltInCommandLine(comment3), "rest");
    EXPECT_EQ(switches.fileArgCount, 0);
}

TEST_F(SwitchParsing, BuiltInCommandLineEndsAtCrLf)
{
    // The CR of a CR LF line end is neither copied nor counted, also as the
    // 81st character; a CR anywhere else is an argument character.
    struct Row {
        std::string comment;
        std::vector<std::string> args;
        std::string shown;
    } rows[] = {
        { "))-y a.txt\r\nrest\r\n", { "a.txt" }, "rest\r\n" },
        { "))-y " + std::string(76, 'F') + "\r\nrest", { std::string(76, 'F') }, "rest" },  // CR 80th
        { "))-y " + std::string(77, 'F') + "\r\nrest", { std::string(77, 'F') }, "rest" },  // CR 81st
        { "))-y " + std::string(78, 'F') + "\r\nrest", { std::string(77, 'F') }, "F\r\nrest" },
        { "))-y a\rb\nrest", { "a\rb" }, "rest" },
        { "))-y a.txt\r", { "a.txt\r" }, "" },
        { "))\r\nrest", {}, "rest" },
    };
    for (const Row& row : rows) {
        SetUp();
        std::vector<char> text(row.comment.begin(), row.comment.end());
        text.push_back(0);
        EXPECT_EQ(std::string(applyBuiltInCommandLine(text.data())), row.shown) << row.comment;
        EXPECT_TRUE(sw(SW_Y) || row.args.empty()) << row.comment;
        EXPECT_EQ(fileArgs(), row.args) << row.comment;
    }
}

} // namespace
