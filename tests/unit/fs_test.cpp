// The file-system layer over the host stand-ins: names as DOS sees them
// (case, separators, length), what may be opened and deleted, attributes,
// and which form each call takes.
#include "driver/driver.h"
#include "fs/fs.h"
#include "platform/host/host.h"
#include "support/harness.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

using qeztest::Scratch;

namespace {

// Runs each test in both forms unless it sets the flag itself.
class FileSystem : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        resetCoreState();
        longNamesInUse = GetParam();
    }
    std::string at(const std::string& rel) const { return dir_ / rel; }
    Scratch dir_;
};

std::string readAll(FILE* f)
{
    std::string s;
    for (int c; (c = fgetc(f)) != EOF;)
        s += (char)c;
    return s;
}

TEST_P(FileSystem, ExistingNamesMatchIgnoringCaseExactFirst)
{
    dir_.write("Docs/Read Me.Txt", "mixed");
    dir_.write("Docs/abc", "lower");
    dir_.write("Docs/ABC", "upper");
    struct { const char* name; const char* content; } table[] = {
        { "docs\\READ ME.TXT", "mixed" },   // every component by case
        { "DOCS/read me.txt", "mixed" },    // slash separates as well
        { "Docs\\abc", "lower" },           // the exact name wins
        { "Docs\\ABC", "upper" },
    };
    for (const auto& row : table) {
        FILE* f = openStream(at(row.name).c_str(), "rb");
        ASSERT_NE(f, nullptr) << row.name;
        EXPECT_EQ(readAll(f), row.content) << row.name;
        closeStream(f);
    }
    EXPECT_TRUE(fileExists(at("DOCS").c_str()));
    EXPECT_FALSE(fileExists(at("DOCS\\MISSING").c_str()));
}

TEST_P(FileSystem, NewNamesAreCreatedAsGivenInsideExistingDirectories)
{
    dir_.write("Sub/keep", "");
    FILE* f = openStream(at("SUB\\New File.Txt").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("x", f);
    closeStream(f);
    EXPECT_EQ(dir_.read("Sub/New File.Txt"), "x");
    EXPECT_FALSE(dir_.exists("SUB"));
    EXPECT_EQ(makeDirectory(at("sub\\Inner").c_str()), 0);
    struct stat st;
    EXPECT_EQ(stat(at("Sub/Inner").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(makeDirectory(at("SUB\\INNER").c_str()), -1);  // already there
}

TEST_P(FileSystem, NamesOf260CharactersOrMoreAreRefused)
{
    std::string base = dir_.path() + "/";
    std::string fits = base + std::string(259 - base.size(), 'a');
    std::string tooLong = fits + "b";
    ASSERT_EQ(fits.size(), 259u);
    FILE* f = openStream(fits.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    closeStream(f);
    EXPECT_EQ(openStream(tooLong.c_str(), "wb"), nullptr);
    EXPECT_EQ(makeDirectory(tooLong.c_str()), -1);
    EXPECT_EQ(fileAttributes(tooLong.c_str(), 0, 0), -1);
    EXPECT_EQ(deleteFile(tooLong.c_str()), -1);
    EXPECT_EQ(deleteFile(fits.c_str()), 0);
}

TEST_P(FileSystem, OnlyRegularFilesOpen)
{
    ASSERT_EQ(mkdir(at("dir").c_str(), 0777), 0);
    ASSERT_EQ(mkfifo(at("fifo").c_str(), 0666), 0);
    for (const char* mode : { "rb", "r+b", "wb", "w" }) {
        EXPECT_EQ(openStream(at("dir").c_str(), mode), nullptr) << mode;
        EXPECT_EQ(openStream(at("FIFO").c_str(), mode), nullptr) << mode;  // never blocks
        EXPECT_EQ(openStream("/dev/null", mode), nullptr) << mode;
    }
}

TEST_P(FileSystem, ReadModesCreateNothing)
{
    EXPECT_EQ(openStream(at("absent").c_str(), "rb"), nullptr);
    EXPECT_EQ(openStream(at("absent").c_str(), "r+b"), nullptr);
    EXPECT_FALSE(dir_.exists("absent"));
}

TEST_P(FileSystem, WriteModeEmptiesAnExistingFileFoundByCase)
{
    dir_.write("Data.Bin", "old contents");
    FILE* f = openStream(at("DATA.BIN").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    closeStream(f);
    EXPECT_EQ(dir_.read("Data.Bin"), "");
    EXPECT_FALSE(dir_.exists("DATA.BIN"));
}

TEST_P(FileSystem, ReadOnlyFilesAreNeitherWrittenNorDeleted)
{
    dir_.write("ro", "keep");
    ASSERT_EQ(fileAttributes(at("RO").c_str(), 1, ATTR_READ_ONLY), 0);
    EXPECT_EQ(fileAttributes(at("ro").c_str(), 0, 0), ATTR_READ_ONLY);
    EXPECT_EQ(openStream(at("ro").c_str(), "w"), nullptr);
    EXPECT_EQ(openStream(at("ro").c_str(), "r+b"), nullptr);
    EXPECT_EQ(deleteFile(at("ro").c_str()), -1);
    EXPECT_EQ(fileAccess(at("ro").c_str(), 2), -1);
    EXPECT_EQ(fileAccess(at("ro").c_str(), 0), 0);
    EXPECT_EQ(dir_.read("ro"), "keep");
    FILE* f = openStream(at("ro").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    closeStream(f);

    ASSERT_EQ(fileAttributes(at("ro").c_str(), 1, 0x20), 0);  // writable again
    EXPECT_EQ(fileAttributes(at("ro").c_str(), 0, 0), 0);
    EXPECT_EQ(fileAccess(at("ro").c_str(), 2), 0);
    EXPECT_EQ(deleteFile(at("RO").c_str()), 0);
    EXPECT_FALSE(dir_.exists("ro"));
}

TEST_P(FileSystem, AttributesOfDirectoriesAndFilesFromTheirModes)
{
    ASSERT_EQ(mkdir(at("d").c_str(), 0555), 0);
    dir_.write("f", "");
    ASSERT_EQ(chmod(at("f").c_str(), 0444), 0);
    EXPECT_EQ(fileAttributes(at("d").c_str(), 0, 0), ATTR_DIRECTORY | ATTR_READ_ONLY);
    EXPECT_EQ(fileAttributes(at("f").c_str(), 0, 0), ATTR_READ_ONLY);
    ASSERT_EQ(chmod(at("f").c_str(), 0200), 0);  // any write bit makes it writable
    EXPECT_EQ(fileAttributes(at("f").c_str(), 0, 0), 0);
    EXPECT_EQ(fileAttributes(at("none").c_str(), 0, 0), -1);
    EXPECT_EQ(fileAccess(at("none").c_str(), 0), -1);
    EXPECT_TRUE(fileExists(at("D").c_str()));
}

TEST_P(FileSystem, DeleteRemovesFilesNeverDirectories)
{
    ASSERT_EQ(mkdir(at("dir").c_str(), 0777), 0);
    dir_.write("file", "");
    EXPECT_EQ(deleteFile(at("DIR").c_str()), -1);
    EXPECT_TRUE(dir_.exists("dir"));
    EXPECT_EQ(deleteFile(at("FILE").c_str()), 0);
    EXPECT_FALSE(dir_.exists("file"));
    EXPECT_EQ(deleteFile(at("file").c_str()), -1);
}

// The layer keeps the names of the directories it has read; changes made
// behind its back (as another process makes them) must show at the next
// lookup, and so must its own.
std::string contentsOf(const std::string& name)
{
    FILE* f = openStream(name.c_str(), "rb");
    if (!f)
        return "(none)";
    std::string s = readAll(f);
    closeStream(f);
    return s;
}

TEST_P(FileSystem, NamesChangedBehindTheLayersBackShowAtTheNextLookup)
{
    dir_.write("Old.Txt", "old");
    dir_.write("abc", "first");
    EXPECT_FALSE(fileExists(at("NEW.TXT").c_str()));  // the folder is read here
    EXPECT_EQ(contentsOf(at("ABC")), "first");

    dir_.write("New.Txt", "new");
    ASSERT_EQ(unlink(at("abc").c_str()), 0);
    dir_.write("aBC", "again");
    ASSERT_EQ(rename(at("Old.Txt").c_str(), at("Renamed.Txt").c_str()), 0);

    EXPECT_EQ(contentsOf(at("NEW.TXT")), "new");
    EXPECT_EQ(contentsOf(at("ABC")), "again");
    EXPECT_EQ(contentsOf(at("RENAMED.TXT")), "old");
    EXPECT_FALSE(fileExists(at("OLD.TXT").c_str()));
}

TEST_P(FileSystem, DeletingTheNameThatStoodInLeavesTheOtherCase)
{
    dir_.write("Dup", "one");
    dir_.write("DUP", "two");
    std::string found = contentsOf(at("dup"));
    ASSERT_TRUE(found == "one" || found == "two") << found;
    ASSERT_EQ(unlink(at(found == "one" ? "Dup" : "DUP").c_str()), 0);
    EXPECT_EQ(contentsOf(at("dup")), found == "one" ? "two" : "one");
}

TEST_P(FileSystem, AFolderReplacedAtTheSamePathIsReadAfresh)
{
    dir_.write("Sub/One", "1");
    EXPECT_EQ(contentsOf(at("SUB\\ONE")), "1");
    ASSERT_EQ(unlink(at("Sub/One").c_str()), 0);
    ASSERT_EQ(rmdir(at("Sub").c_str()), 0);
    dir_.write("Sub/Two", "2");
    EXPECT_EQ(contentsOf(at("SUB\\TWO")), "2");
    EXPECT_FALSE(fileExists(at("SUB\\ONE").c_str()));
}

TEST_P(FileSystem, RelativeNamesFollowTheCurrentDirectory)
{
    dir_.write("a/Here.Txt", "a");
    dir_.write("b/Other", "");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(hostChangeDirectory(at("a").c_str()), 0);
    EXPECT_TRUE(fileExists("HERE.TXT"));
    ASSERT_EQ(hostChangeDirectory(at("b").c_str()), 0);
    EXPECT_FALSE(fileExists("HERE.TXT"));
    EXPECT_TRUE(fileExists("OTHER"));
    ASSERT_EQ(hostChangeDirectory(cwd), 0);
}

// The same relative path with a folder in it, walked from two current
// directories: the folder kept from the first is not the second's.
TEST_P(FileSystem, RelativeFoldersFollowTheCurrentDirectory)
{
    dir_.write("a/Sub/Here.Txt", "a");
    dir_.write("b/Sub/Other", "");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(hostChangeDirectory(at("a").c_str()), 0);
    EXPECT_TRUE(fileExists("SUB\\HERE.TXT"));
    EXPECT_EQ(fileAttributes("SUB", 0, 0), ATTR_DIRECTORY);
    ASSERT_EQ(hostChangeDirectory(at("b").c_str()), 0);
    EXPECT_FALSE(fileExists("SUB\\HERE.TXT"));
    EXPECT_TRUE(fileExists("SUB\\OTHER"));
    ASSERT_EQ(hostChangeDirectory(cwd), 0);
}

TEST_P(FileSystem, OwnCreationsAndDeletionsShowAtOnce)
{
    dir_.write("keep", "");
    EXPECT_FALSE(fileExists(at("FIRST.TXT").c_str()));
    FILE* f = openStream(at("First.Txt").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    closeStream(f);
    EXPECT_TRUE(fileExists(at("FIRST.TXT").c_str()));
    ASSERT_EQ(makeDirectory(at("Inner Dir").c_str()), 0);
    f = openStream(at("INNER DIR\\x").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    closeStream(f);
    ASSERT_EQ(deleteFile(at("FIRST.TXT").c_str()), 0);
    f = openStream(at("first.TXT").c_str(), "wb");  // made anew as given
    ASSERT_NE(f, nullptr);
    closeStream(f);
    EXPECT_EQ(dir_.tree(), (std::vector<std::string>{ "Inner Dir", "Inner Dir/x", "first.TXT", "keep" }));
}

TEST_P(FileSystem, ManyFoldersOfManyNamesInTurn)
{
    // More folders than the layer keeps, each with more names than its
    // first table holds, looked up in turn twice.
    const int folders = 6, names = 150;
    for (int d = 0; d < folders; d++)
        for (int n = 0; n < names; n++)
            dir_.write("Dir" + std::to_string(d) + "/File" + std::to_string(n) + ".Txt",
                       std::to_string(d * 1000 + n));
    for (int round = 0; round < 2; round++)
        for (int n = 0; n < names; n += 7)
            for (int d = 0; d < folders; d++) {
                std::string name = "DIR" + std::to_string(d) + "\\FILE" + std::to_string(n) + ".TXT";
                EXPECT_EQ(contentsOf(at(name)), std::to_string(d * 1000 + n)) << name;
                EXPECT_FALSE(fileExists(at("DIR" + std::to_string(d) + "\\NEW" + std::to_string(n)).c_str()));
            }
}

TEST_P(FileSystem, EachFolderAnswersWithItsOwnNamesWhenMoreAreInUseThanKept)
{
    // More folders than the layer keeps, each with a name of its own: the
    // folder that takes over a kept folder's place must not answer with the
    // names of the one it replaced.
    const int folders = 6;
    for (int d = 0; d < folders; d++)
        dir_.write("Dir" + std::to_string(d) + "/Own" + std::to_string(d) + ".Txt", std::to_string(d));
    for (int round = 0; round < 2; round++)
        for (int d = 0; d < folders; d++) {
            std::string folder = "DIR" + std::to_string(d) + "\\";
            EXPECT_EQ(contentsOf(at(folder + "OWN" + std::to_string(d) + ".TXT")), std::to_string(d))
                << folder;
            EXPECT_FALSE(fileExists(at(folder + "OWN" + std::to_string((d + 1) % folders) + ".TXT").c_str()))
                << folder;
        }
}

TEST_P(FileSystem, ABurstOfChangesLargerThanOneReadOfThemShowsWhole)
{
    // Far more changes between two lookups than one read of the change
    // queue takes in: the last of them counts as much as the first.
    dir_.write("Deep/Sub/.keep", "");
    EXPECT_FALSE(fileExists(at("DEEP\\SUB\\LAST.TXT").c_str()));  // both folders read here
    const std::string filler(120, 'x');
    for (int n = 0; n < 1500; n++)
        dir_.write("Deep/Sub/" + filler + std::to_string(n), "");
    dir_.write("Deep/Sub/Last.Txt", "last");
    EXPECT_EQ(contentsOf(at("DEEP\\SUB\\LAST.TXT")), "last");

    // Names removed in the walked folder, then the folder itself moved
    // away and a link put in its place: nothing is written through it.
    dir_.write("Outside/.keep", "");
    for (int n = 0; n < 1500; n++)
        ASSERT_EQ(unlink(at("Deep/Sub/" + filler + std::to_string(n)).c_str()), 0);
    ASSERT_EQ(rename(at("Deep/Sub").c_str(), at("Moved").c_str()), 0);
    ASSERT_EQ(symlink(at("Outside").c_str(), at("Deep/Sub").c_str()), 0);
    EXPECT_EQ(openStream(at("DEEP\\SUB\\NEW.TXT").c_str(), "wb"), nullptr);
    EXPECT_FALSE(dir_.exists("Outside/NEW.TXT"));
}

INSTANTIATE_TEST_SUITE_P(Forms, FileSystem, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "LongNames" : "Classic"; });

TEST(FoldNameCase, UpperCasesAsciiOnlyAndOnlyWithoutLongNames)
{
    char typed[] = "c:\\install\\\xe4z\\";
    longNamesInUse = true;
    foldNameCase(typed);
    EXPECT_STREQ(typed, "c:\\install\\\xe4z\\");
    longNamesInUse = false;
    foldNameCase(typed);
    EXPECT_STREQ(typed, "C:\\INSTALL\\\xe4Z\\");
}

// Switch J clears the flag: from then on every call takes the classic form.
TEST(FileSystemForms, ClearingTheFlagTurnsEveryLaterCallClassic)
{
    Scratch dir;
    std::string file = dir / "Long File Name.Text";
    std::string sub = dir / "Sub Directory";
    auto everyOperation = [&] {
        FILE* f = openStream(file.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f)
            closeStream(f);
        EXPECT_EQ(makeDirectory(sub.c_str()), 0);
        EXPECT_NE(fileAttributes(file.c_str(), 1, 0x20), -1);
        EXPECT_EQ(fileAttributes(file.c_str(), 0, 0), 0);
        EXPECT_TRUE(fileExists(file.c_str()));
        EXPECT_EQ(deleteFile(file.c_str()), 0);
        EXPECT_EQ(rmdir(sub.c_str()), 0);
    };

    longNamesInUse = true;
    unsigned long before = longNameCalls;
    everyOperation();
    // open: access test, create, short path; then makeDirectory, two
    // attribute calls, the access test of fileExists, deleteFile.
    EXPECT_EQ(longNameCalls - before, 8u);

    longNamesInUse = false;
    before = longNameCalls;
    everyOperation();
    EXPECT_EQ(longNameCalls, before);
}

TEST(FileSystemForms, LongNameWriteOfAnExistingFileCreatesNothing)
{
    Scratch dir;
    dir.write("present", "old");
    longNamesInUse = true;
    unsigned long before = longNameCalls;
    FILE* f = openStream((dir / "PRESENT").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    closeStream(f);
    // the access test (attributes) and the short-name lookup, no creation
    EXPECT_EQ(longNameCalls - before, 2u);
    EXPECT_EQ(dir.read("present"), "");
}

TEST(FileSystemForms, LongNamesDetectedWhereTheCurrentDirectoryAllowsThem)
{
    // The unit tests report DOS 7.10; the scratch folder's file system
    // keeps 255-character names.
    Scratch dir;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(hostChangeDirectory(dir.path().c_str()), 0);
    longNamesInUse = false;
    detectLongNames();
    EXPECT_TRUE(longNamesInUse);
    ASSERT_EQ(hostChangeDirectory(cwd), 0);
}

} // namespace
