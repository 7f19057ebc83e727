// Entry selection: the wildcard rules, the table of file specs and its duplicates,
// and which spec selects which stored name.
#include "entries/entries.h"
#include "archive/archive.h"
#include "driver/driver.h"
#include "run/run.h"
#include "fs/fs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(MatchWildcard, WorkedTable)
{
    struct { const char* name; const char* pattern; bool result; } table[] = {
        { "README", "*.*", true },
        { "X.Y.Z", "*.*", true },
        { "README", "*", true },
        { "README.TXT", "*", false },
        { "README", "*.", true },
        { "README.TXT", "*.", false },
        { "README", "README.", true },
        { "FILE.TXT", "FILE?.TXT", true },
        { "FILE1.TXT", "FILE?.TXT", true },
        { "FILE12.TXT", "FILE?.TXT", false },
        { "X", "X??", true },
        { "AB.TXT", "AB*CD.TXT", true },
        { "ABCDEF.TXT", "AB*CD.TXT", true },
        { "A.B.TXT", "*.TXT", false },
        { "A.TXT", "*.T*", true },
        { "A.TXT", "*.T", false },
        { "ABC", "A*.*", true },
        { "X", "X.*", true },
        { "X.TXT", "*.TXT*", true },
        { "readme.txt", "README.TXT", true },
        { "README", "", false },
        // beyond the worked table
        { "", "", true },
        { "", "*.*", true },
        { "A.TXT", "A.TXT.", true },     // a pattern "." also matches the end
        { "\xe4.TXT", "\xc4.TXT", false }, // only a to z fold
        { "A", "A.B", false },
    };
    for (const auto& row : table)
        EXPECT_EQ(matchWildcard(row.name, row.pattern), row.result)
            << row.name << " against " << row.pattern;
}

class Selection : public ::testing::Test {
protected:
    void SetUp() override { resetCoreState(); }
    // The reset frees the specs' copies.
    void TearDown() override { resetCoreState(); }
    // The file arguments as the command line would give them.
    void build(std::vector<std::string> args, bool longNames)
    {
        args_ = std::move(args);
        switches.fileArgCount = 0;
        for (auto& a : args_)
            switches.fileArgs[switches.fileArgCount++] = &a[0];
        longNamesInUse = longNames;
        buildFileSpecs();
    }
    std::vector<std::string> specs() const
    {
        return std::vector<std::string>(fileSpecs, fileSpecs + fileSpecCount);
    }
    // The header as the reader leaves it for a stored name.
    static int select(const char* storedName)
    {
        strcpy(header.name, storedName);
        header.entryNamePos = basePosition(header.name);
        header.baseName = header.name + header.entryNamePos;
        return selectEntry();
    }

private:
    std::vector<std::string> args_;
};

TEST_F(Selection, NoArgumentsGiveStarDotStar)
{
    build({}, true);
    EXPECT_EQ(specs(), std::vector<std::string>({ "*.*" }));
    EXPECT_EQ(select("A"), 1);
    EXPECT_EQ(select("DOCS\\SUB\\A.B.C"), 1);
}

TEST_F(Selection, DuplicatesIgnoringCaseKeepTheFirstGiven)
{
    build({ "a.txt", "B.TXT", "A.TXT", "b.txt", "a.txt" }, true);
    EXPECT_EQ(specs(), std::vector<std::string>({ "a.txt", "B.TXT" }));
    EXPECT_EQ(findFileSpec("A.Txt"), 1);
    EXPECT_EQ(findFileSpec("b.TXT"), 2);
    EXPECT_EQ(findFileSpec("c.txt"), 0);
    addFileSpec("C.TXT");
    addFileSpec("c.txt");
    EXPECT_EQ(specs(), std::vector<std::string>({ "a.txt", "B.TXT", "C.TXT" }));
}

TEST_F(Selection, SpecsUpperCasedOnlyWithoutLongNames)
{
    build({ "readme.txt", "docs\\*.\xe4" }, false);
    EXPECT_EQ(specs(), std::vector<std::string>({ "README.TXT", "DOCS\\*.\xe4" }));
    EXPECT_EQ(select("readme.txt"), 1);
    TearDown();
    SetUp();
    build({ "readme.txt" }, true);
    EXPECT_EQ(specs(), std::vector<std::string>({ "readme.txt" }));
    EXPECT_EQ(select("README.TXT"), 1);
}

TEST_F(Selection, PathPartsMustBeEqualWildcardsOnlyInTheName)
{
    build({ "DOCS\\*.TXT", "*.TXT", "C:*.TXT", "DOCS\\", "DOCS/A.TXT", "*\\A.TXT" }, true);
    struct { const char* stored; bool p; int spec; } table[] = {
        { "DOCS\\A.TXT", false, 1 },
        { "docs\\B.TXT", false, 1 },      // path compared ignoring case
        { "A.TXT", false, 2 },
        { "DOCS\\SUB\\A.TXT", false, 2 }, // by base name in every directory
        { "DOCS\\SUB\\A.TXT", true, 0 },  // unless P: paths must be equal
        { "A.TXT", true, 2 },
        { "c:X.TXT", false, 2 },          // the first spec that selects wins
        { "c:X.TXT", true, 3 },
        { "DOCS\\", false, 4 },           // an empty name part: empty base names only
        { "DOCS\\A.BIN", false, 0 },
        { "X\\A.TXT", true, 0 },          // no wildcards in a path part
        { "*\\A.TXT", true, 6 },
    };
    for (const auto& row : table) {
        switches.flag[SW_P] = row.p;
        EXPECT_EQ(select(row.stored), row.spec) << row.stored << (row.p ? " with P" : "");
    }
}

TEST_F(Selection, SlashAndBackslashAreOneSeparatorInTypedPathsOnTheHost)
{
    // Paths are typed with "/" here; nothing is rewritten, only compared.
    build({ "DOCS/A.TXT", "SRC\\*.C" }, true);
    EXPECT_EQ(specs(), std::vector<std::string>({ "DOCS/A.TXT", "SRC\\*.C" }));
    EXPECT_EQ(select("DOCS\\A.TXT"), 1);
    EXPECT_EQ(select("docs/a.txt"), 1);
    EXPECT_EQ(select("SRC/MAIN.C"), 2);
    EXPECT_EQ(select("DOCS:A.TXT"), 0);  // a colon is no directory separator
    EXPECT_EQ(select("DOCS\\\\A.TXT"), 0);
}

TEST_F(Selection, StoredPathPartOfOtherHostsIsTaken)
{
    // A header from another host keeps its stored entryNamePos.
    build({ "*.C" }, true);
    switches.flag[SW_P] = true;
    strcpy(header.name, "SRC/MAIN.C");
    header.entryNamePos = 0;
    header.baseName = header.name;
    EXPECT_EQ(selectEntry(), 1);  // stored without a path part: P lets it pass
    header.entryNamePos = 4;
    header.baseName = header.name + 4;
    EXPECT_EQ(selectEntry(), 0);  // P: a path part of 4 against none
    switches.flag[SW_P] = false;
    EXPECT_EQ(selectEntry(), 1);
}

} // namespace
