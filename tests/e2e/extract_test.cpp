// Extraction end to end: every row of the overwrite policy, directories,
// E against X, target directories, directory and empty entries, dates and
// attributes of the files written.
#include "support/harness.h"
#include "support/sample_data.h"

#include <functional>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

using namespace qeztest;

namespace {

// Runs a self-extracting installer built for the occasion and compares its whole output, its exit
// code and the files it leaves with what is expected. Three tables of cases, for overwriting,
// directories and paths, feed one parameterized test that builds the archive, prepares the folder,
// runs the installer and then lets the case look at the result. The tests after it are written out
// singly, because they set header fields by hand or run twice. They all work in a Scratch folder
// of their own, so no case depends on another. The three dates below and the helpers for old and
// new files are shared, and the tables rely on them agreeing with one another.
const uint32_t OLD = qez::dosDateTime(1995, 5, 5, 5, 5, 4);
// The cases need OLD < ENTRY < NEW: a file dated OLD is older than the entry, one dated NEW is
// newer, and one dated ENTRY is the tie. Seconds are even in OLD and NEW because a DOS time counts
// in steps of two seconds; an odd second would not come back from the file as it was given.
const uint32_t ENTRY = DEFAULT_DATE;
const uint32_t NEW = qez::dosDateTime(2001, 1, 1, 0, 0, 0);
// Stands in front of the expected text and goes through golden() together with the installer's
// path, so the tables hold just what follows the archive date line.
const std::string HEAD = "{HEAD}" + DEFAULT_DATE_LINE;

// One row of a table. The tables fill it by position, so a field that is added or moved here has
// to be added or moved in each row as well.
struct ExtractCase {
    // Becomes the last part of the test's name, so it must be unique within its table and made of
    // letters, digits and underscores.
    const char* label;
    // Runs after the installer is made and before it is started. It is called without a test for
    // emptiness, so a case with nothing to prepare passes a lambda that does nothing, not nullptr.
    std::function<void(const Scratch&)> setup;
    std::vector<qez::Entry> entries;
    std::vector<std::string> args;
    // What the installer reads from standard input: answers to its questions, or the typed install
    // directory. One line per question expected, so a question too many finds no answer.
    std::string input;
    std::string shown;  // after the archive date line
    int code;
    // Looks at the folder after the run. It may be nullptr where output and exit code tell enough.
    std::function<void(const Scratch&)> check;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ExtractCase. A failing case is then reported by its label instead of a dump of the object's
// bytes.
void PrintTo(const ExtractCase& c, std::ostream* os) { *os << c.label; }

// Puts a file in the installer's way. The date is set after the write, since writing would set the
// modification time to now. The contents are the ones keepsOld() looks for, so the two strings
// have to change together.
void existing(const Scratch& s, const std::string& rel, uint32_t when)
{
    s.write(rel, "old contents");
    setFileDosTime(s / rel, when);
}

// Makes a check that the file from existing() was left alone. The name is captured by value: the
// check runs long after the table row, and with it the argument, is gone.
auto keepsOld(const std::string& rel)
{
    return [rel](const Scratch& s) { EXPECT_EQ(s.read(rel), "old contents"); };
}

// Makes a check that the entry was written with its data and its date. The default data is that of
// fileA(), and the date compared is always ENTRY, so it does not suit an entry stored with another
// date.
auto hasNew(const std::string& rel, const std::string& data = "new\n")
{
    return [rel, data](const Scratch& s) {
        EXPECT_EQ(s.read(rel), data);
        EXPECT_EQ(dosTimeOfFile(s / rel), ENTRY);
    };
}

// The entry used by the overwrite cases. Its name, its four bytes and its date are repeated in
// OK_A, in hasNew() and in the byte count of the switch K test.
qez::Entry fileA() { return storedFile("A.TXT", "new\n", ENTRY); }

// Makes an entry as another host would store it, with the base name position given apart from the
// name so that the two can disagree. In "x/y/z.txt" the base name starts at 4; a position of 2
// points at "y/z.txt". With HDR_SLASH_PATHS the expected messages show the name with backslashes,
// with 0 they keep the slashes.
qez::Entry unixFile(const std::string& name, uint16_t basePosition, uint8_t flags)
{
    qez::Entry e = storedFile(name, "unix", ENTRY);
    e.header.hostOs = qez::HOST_UNIX;
    e.header.flags = flags;
    e.header.entryNamePos = basePosition;
    return e;
}

// Spaces count here and in the two lines below: the output is compared as a whole, including the
// three after OK and the padding before the number.
const std::string OK_A = "Extracting A.TXT, OK   \n";
const std::string ONE = "     1 file(s)\n";
const std::string NONE = "     0 file(s)\n";

// The rows follow the order in which the rules apply, so an earlier row wins: in "-yion" the N
// skips the file although Y and O would overwrite it. A file of the same date falls on the "same
// or newer" side, as update_same_date shows. Skipping by rule or by the answer n is no error and
// ends with code 0, while q stops at once with code 1 and without the closing count.
std::vector<ExtractCase> policyCases()
{
    // These three are named for the file's date as seen from the entry, which is dated ENTRY.
    auto old = [](const Scratch& s) { existing(s, "A.TXT", OLD); };
    auto same = [](const Scratch& s) { existing(s, "A.TXT", ENTRY); };
    auto newer = [](const Scratch& s) { existing(s, "A.TXT", NEW); };
    auto none = [](const Scratch&) {};
    return {
        // Row 1: absent and F.
        { "absent_freshen", none, { fileA() }, { "-yif" }, "",
          "A.TXT        does not exist, Skipped A.TXT\n" + NONE, 0,
          [](const Scratch& s) { EXPECT_FALSE(s.exists("A.TXT")); } },
        // Row 2: absent; U does not stop it.
        { "absent", none, { fileA() }, { "-yi" }, "", OK_A + ONE, 0, hasNew("A.TXT") },
        { "absent_update", none, { fileA() }, { "-yiu" }, "", OK_A + ONE, 0, hasNew("A.TXT") },
        // Row 3: N wins over Y and O.
        { "present_new_only", old, { fileA() }, { "-yion" }, "",
          "A.TXT        exists, Skipped A.TXT\n" + NONE, 0, keepsOld("A.TXT") },
        // Row 4: F or U, not C, entry not newer.
        { "update_same_date", same, { fileA() }, { "-yiu" }, "",
          "A.TXT        is same or newer, Skipped A.TXT\n" + NONE, 0, keepsOld("A.TXT") },
        { "freshen_newer_file", newer, { fileA() }, { "-yif" }, "",
          "A.TXT        is same or newer, Skipped A.TXT\n" + NONE, 0, keepsOld("A.TXT") },
        { "update_older_file", old, { fileA() }, { "-yiu" }, "", OK_A + ONE, 0, hasNew("A.TXT") },
        // U and C: no date check, but the question still tells the dates.
        { "update_no_check_asks", newer, { fileA() }, { "-wiuc" }, "y\n",
          "A.TXT        is same or newer, Overwrite? " + OK_A + ONE, 0, hasNew("A.TXT") },
        // Row 5: Y or O overwrite silently.
        { "present_yes", newer, { fileA() }, { "-yi" }, "", OK_A + ONE, 0, hasNew("A.TXT") },
        { "present_overwrite", newer, { fileA() }, { "-wio" }, "", OK_A + ONE, 0, hasNew("A.TXT") },
        // Row 6: entry not newer, asked.
        { "same_asked_no", same, { fileA() }, { "-wi" }, "n\n",
          "A.TXT        is same or newer, Overwrite? Skipped A.TXT\n" + NONE, 0, keepsOld("A.TXT") },
        { "same_asked_yes", same, { fileA() }, { "-wi" }, "yes\n",
          "A.TXT        is same or newer, Overwrite? " + OK_A + ONE, 0, hasNew("A.TXT") },
        // Row 7: entry newer, asked; quit ends the run.
        { "older_asked_yes", old, { fileA() }, { "-wi" }, "y\n",
          "A.TXT        exists, Overwrite? " + OK_A + ONE, 0, hasNew("A.TXT") },
        { "older_asked_quit", old, { fileA() }, { "-wi" }, "q\n",
          "A.TXT        exists, Overwrite? ", 1, keepsOld("A.TXT") },
        // An existing directory as the target of a directory entry.
        { "directory_exists_asked", [](const Scratch& s) { s.write("D/x", ""); },
          { directoryEntry("D") }, { "-wi" }, "y\n",
          "D            exists, Overwrite? Extracting D, OK   \n" + ONE, 0, nullptr },
    };
}

// Directories made on the way to a file, and entries that are directories themselves. Unlike a
// skip by the overwrite rules, a directory that cannot be made or is refused adds to the error
// count and turns the exit code to 1. In make_asked_once a single y is enough for two entries:
// making A\B\C also makes A, so A\G.TXT finds its directory there.
std::vector<ExtractCase> directoryCases()
{
    auto none = [](const Scratch&) {};
    return {
        { "make_asked_once", none, { storedFile("A\\B\\C\\F.TXT", "f", ENTRY), storedFile("A\\G.TXT", "g", ENTRY) },
          { "-wi" }, "y\n",
          "A\\B\\C\\F.TXT, Create this directory? Extracting A\\B\\C\\F.TXT, OK   \nExtracting A\\G.TXT, OK   \n"
              "     2 file(s)\n",
          0, [](const Scratch& s) { EXPECT_EQ(s.read("A/B/C/F.TXT"), "f"); } },
        { "make_refused", none, { storedFile("SUB\\F.TXT", "f", ENTRY) }, { "-wi" }, "n\n",
          "SUB\\F.TXT, Create this directory? Can't open SUB\\F.TXT\nSkipped SUB\\F.TXT\n" + NONE +
              "\nFound     1 error(s)!\n",
          1, [](const Scratch& s) { EXPECT_FALSE(s.exists("SUB")); } },
        { "make_with_m", none, { storedFile("SUB\\F.TXT", "f", ENTRY) }, { "-wim" }, "",
          "Extracting SUB\\F.TXT, OK   \n" + ONE, 0, [](const Scratch& s) { EXPECT_EQ(s.read("SUB/F.TXT"), "f"); } },
        { "file_in_the_way", [](const Scratch& s) { s.write("SUB", "a file"); },
          { storedFile("SUB\\F.TXT", "f", ENTRY) }, { "-yi" }, "",
          "Can't make directory SUB\\F.TXT\nCan't open SUB\\F.TXT\nSkipped SUB\\F.TXT\n" + NONE +
              "\nFound     1 error(s)!\n",
          1, [](const Scratch& s) { EXPECT_EQ(s.read("SUB"), "a file"); } },
        { "directory_entries", none, { directoryEntry("A\\B"), directoryEntry("C\\") }, { "-yi" }, "",
          "Extracting A\\B, OK   \nExtracting C\\, OK   \n     2 file(s)\n", 0,
          [](const Scratch& s) {
              struct stat st;
              // The entry A\B has to bring its missing parent A with it, and both must be
              // directories, not empty files.
              EXPECT_EQ(stat((s / "A/B").c_str(), &st), 0);
              EXPECT_TRUE(S_ISDIR(st.st_mode));
              // The entry was stored as "C\" but the directory is looked for as "C": the closing
              // separator is not part of the name.
              EXPECT_EQ(stat((s / "C").c_str(), &st), 0);
          } },
        { "existing_directories_are_used", [](const Scratch& s) { s.write("DEST/keep", "k"); },
          { storedFile("DEST\\SUB\\F.TXT", "f", ENTRY) }, { "-wi" }, "y\n",
          "DEST\\SUB\\F.TXT, Create this directory? Extracting DEST\\SUB\\F.TXT, OK   \n" + ONE, 0,
          [](const Scratch& s) { EXPECT_EQ(s.read("DEST/SUB/F.TXT"), "f"); } },
        // A directory entry whose directory is not there afterwards is
        // skipped and counted as an error, and what stands in its way keeps
        // its date; the line is not said twice.
        { "directory_entry_file_in_the_way_of_parent", [](const Scratch& s) { existing(s, "A", OLD); },
          { directoryEntry("A\\B") }, { "-yi" }, "",
          "Can't make directory A\\B\nSkipped A\\B\n" + NONE + "\nFound     1 error(s)!\n", 1,
          [](const Scratch& s) {
              // The file A stands where the parent directory should be. Neither its contents nor
              // its date may be touched by the failed entry.
              EXPECT_EQ(s.read("A"), "old contents");
              EXPECT_EQ(dosTimeOfFile(s / "A"), OLD);
          } },
        { "directory_entry_file_in_its_place", [](const Scratch& s) { existing(s, "D", OLD); },
          { directoryEntry("D"), storedFile("E.TXT", "e", ENTRY) }, { "-yi" }, "",
          "Can't make directory D\nSkipped D\nExtracting E.TXT, OK   \n" + ONE + "\nFound     1 error(s)!\n", 1,
          [](const Scratch& s) {
              // The failed entry does not end the run. E.TXT after it is still extracted, which is
              // why the output has one file and one error side by side.
              EXPECT_EQ(s.read("D"), "old contents");
              EXPECT_EQ(dosTimeOfFile(s / "D"), OLD);
          } },
        { "directory_entry_file_in_its_place_overwrite_yes", [](const Scratch& s) { existing(s, "D", OLD); },
          { directoryEntry("D") }, { "-wi" }, "y\n",
          "D            exists, Overwrite? Can't make directory D\nSkipped D\n" + NONE +
              "\nFound     1 error(s)!\n",
          1, [](const Scratch& s) { EXPECT_EQ(dosTimeOfFile(s / "D"), OLD); } },
        { "directory_entry_refused", none, { directoryEntry("A\\B") }, { "-wi" }, "n\n",
          "A\\B, Create this directory? Can't make directory A\\B\nSkipped A\\B\n" + NONE +
              "\nFound     1 error(s)!\n",
          1, [](const Scratch& s) { EXPECT_FALSE(s.exists("A")); } },
        { "directory_entry_name_too_long", none, { directoryEntry(std::string(256, 'N')) }, { "-yi" }, "",
          "Can't make directory " + std::string(256, 'N') + "\nSkipped " + std::string(256, 'N') + "\n" + NONE +
              "\nFound     1 error(s)!\n",
          1, [](const Scratch& s) { EXPECT_EQ(s.tree(), std::vector<std::string>({ "SETUP.EXE" })); } },
        // A parent that cannot be made is named; the entry is then only skipped.
        { "directory_entry_parent_not_made", none, { directoryEntry(std::string(256, 'P') + "\\C") }, { "-yi" }, "",
          "Can't make directory " + std::string(256, 'P') + "\nSkipped " + std::string(256, 'P') + "\\C\n" +
              NONE + "\nFound     1 error(s)!\n",
          1, nullptr },
        // Command E with a directory entry stored as A\ has nothing to make:
        // its output path is the target directory itself.
        { "e_directory_entry_without_base_name", none, { directoryEntry("A\\") }, { "-yie" }, "",
          "Extracting A\\           to , OK   \n" + ONE, 0,
          [](const Scratch& s) { EXPECT_FALSE(s.exists("A")); } },
        { "e_directory_entry_into_target", [](const Scratch& s) { s.write("OUT/.keep", ""); },
          { directoryEntry("A\\") }, { "-yie", "OUT\\" }, "",
          "Extracting A\\           to OUT\\, OK   \n" + ONE, 0, nullptr },
    };
}

// Where files land with E, with X and with a target directory. When the output path differs from
// the stored name, the message gives both: the name is padded to 12 columns and " to " follows, so
// DOCS\A.TXT with its 10 characters has three spaces before "to". The setups create OUT
// beforehand, so that no directory has to be made for the target itself.
std::vector<ExtractCase> pathCases()
{
    auto none = [](const Scratch&) {};
    auto docs = [] { return storedFile("DOCS\\A.TXT", "doc", ENTRY); };
    return {
        { "x_keeps_paths", none, { docs() }, { "-yix" }, "", "Extracting DOCS\\A.TXT, OK   \n" + ONE, 0,
          [](const Scratch& s) { EXPECT_EQ(s.read("DOCS/A.TXT"), "doc"); } },
        { "e_base_names", none, { docs() }, { "-yie" }, "", "Extracting DOCS\\A.TXT   to A.TXT, OK   \n" + ONE, 0,
          [](const Scratch& s) {
              // With E the file lands directly in the target, and the directory part of its name
              // must not be created either.
              EXPECT_EQ(s.read("A.TXT"), "doc");
              EXPECT_FALSE(s.exists("DOCS"));
          } },
        { "target_with_backslash", [](const Scratch& s) { s.write("OUT/.keep", ""); }, { docs() },
          { "-yix", "OUT\\" }, "", "Extracting DOCS\\A.TXT   to OUT\\DOCS\\A.TXT, OK   \n" + ONE, 0,
          [](const Scratch& s) { EXPECT_EQ(s.read("OUT/DOCS/A.TXT"), "doc"); } },
        { "target_with_slash_e", [](const Scratch& s) { s.write("OUT/.keep", ""); }, { docs() },
          { "-yie", "OUT/" }, "", "Extracting DOCS\\A.TXT   to OUT/A.TXT, OK   \n" + ONE, 0,
          [](const Scratch& s) { EXPECT_EQ(s.read("OUT/A.TXT"), "doc"); } },
        // A typed install directory gets its backslash appended unless it
        // ends in "\\", "/" or ":" already, as a given target directory.
        { "typed_target_without_separator", [](const Scratch& s) { s.write("OUT/.keep", ""); }, { fileA() },
          { "-yib" }, "OUT\n", "\nEnter the install directory (blank = current): Extracting A.TXT"
          "        to OUT\\A.TXT, OK   \n" + ONE, 0, hasNew("OUT/A.TXT") },
        { "typed_target_with_backslash", [](const Scratch& s) { s.write("OUT/.keep", ""); }, { fileA() },
          { "-yib" }, "OUT\\\n", "\nEnter the install directory (blank = current): Extracting A.TXT"
          "        to OUT\\A.TXT, OK   \n" + ONE, 0, hasNew("OUT/A.TXT") },
        { "typed_target_with_slash", [](const Scratch& s) { s.write("OUT/.keep", ""); }, { fileA() },
          { "-yib" }, "OUT/\n", "\nEnter the install directory (blank = current): Extracting A.TXT"
          "        to OUT/A.TXT, OK   \n" + ONE, 0, hasNew("OUT/A.TXT") },
        { "typed_drive_is_its_current_directory", none, { fileA() }, { "-yibf" }, "C:\n",
          "\nEnter the install directory (blank = current): C:A.TXT      does not exist, Skipped A.TXT\n" + NONE,
          0, nullptr },
        // Command E writes what follows the last separator of the name,
        // whatever base position another host stored.
        { "e_other_host_position_inside_the_path", none, { unixFile("x/y/z.txt", 2, qez::HDR_SLASH_PATHS) },
          { "-yie" }, "", "Extracting x\\y\\z.txt    to z.txt, OK   \n" + ONE, 0,
          [](const Scratch& s) {
              // Going by the stored position 2 would give "y\z.txt". Listing the whole folder
              // shows that no directory y or x was made beside the file.
              EXPECT_EQ(s.read("z.txt"), "unix");
              EXPECT_EQ(s.tree(), std::vector<std::string>({ "SETUP.EXE", "z.txt" }));
          } },
        { "e_other_host_slashes_kept", none, { unixFile("x/y/z.txt", 4, 0) }, { "-yie" }, "",
          "Extracting x/y/z.txt    to z.txt, OK   \n" + ONE, 0,
          [](const Scratch& s) { EXPECT_EQ(s.tree(), std::vector<std::string>({ "SETUP.EXE", "z.txt" })); } },
        { "e_other_host_position_past_the_separator", none, { unixFile("dir/file", 6, qez::HDR_SLASH_PATHS) },
          { "-yie" }, "", "Extracting dir\\file     to file, OK   \n" + ONE, 0,
          [](const Scratch& s) { EXPECT_EQ(s.read("file"), "unix"); } },
        { "x_other_host_keeps_the_path", none, { unixFile("x/y/z.txt", 2, qez::HDR_SLASH_PATHS) },
          { "-yimx" }, "", "Extracting x\\y\\z.txt, OK   \n" + ONE, 0,
          [](const Scratch& s) { EXPECT_EQ(s.read("x/y/z.txt"), "unix"); } },
        { "empty_entry", none, { storedFile("EMPTY", "", ENTRY) }, { "-yi" }, "", "Extracting EMPTY, OK   \n" + ONE, 0,
          hasNew("EMPTY", "") },
        { "matching_existing_names_ignore_case", [](const Scratch& s) { existing(s, "docs/a.txt", OLD); },
          { docs() }, { "-yi" }, "", "Extracting DOCS\\A.TXT, OK   \n" + ONE, 0,
          [](const Scratch& s) {
              // On a host that tells upper from lower case, DOCS\A.TXT must find docs/a.txt and
              // replace it. A second directory named DOCS would mean that the search had gone by
              // exact case.
              EXPECT_EQ(s.read("docs/a.txt"), "doc");
              EXPECT_FALSE(s.exists("DOCS"));
          } },
    };
}

// Has no state of its own; it carries the case to the test and lets the three tables share one
// test body.
class Extract : public ::testing::TestWithParam<ExtractCase> {};

// Takes one case through archive, setup, run and comparison. The checks do not stop at the first
// failure, so a wrong message still lets the exit code and the files be reported.
TEST_P(Extract, Golden)
{
    const ExtractCase& c = GetParam();
    Scratch dir;
    std::string installer = dir / "SETUP.EXE";
    makeInstaller(installer, archiveOf(c.entries));
    // Must come before the run, since the files made here are the ones the installer has to find
    // in its way.
    c.setup(dir);
    RunResult r = run(installer, c.args, c.input);
    EXPECT_EQ(r.out, golden(HEAD + c.shown, installer));
    EXPECT_EQ(r.code, c.code);
    // A row with nullptr leaves this empty, and calling an empty std::function would throw.
    if (c.check)
        c.check(dir);
}

// Turns the label into the name of the test, for example Policy/Extract.Golden/absent_freshen, so
// that one row can be picked with a filter. Without it the cases would be numbered, and a new row
// would shift the numbers after it.
auto caseName = [](const auto& info) { return std::string(info.param.label); };
INSTANTIATE_TEST_SUITE_P(Policy, Extract, ::testing::ValuesIn(policyCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Directories, Extract, ::testing::ValuesIn(directoryCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Paths, Extract, ::testing::ValuesIn(pathCases()), caseName);

TEST(ExtractFiles, ByteIdenticalWithDateAndReadOnlyState)
{
    Scratch dir;
    std::string installer = dir / "SETUP.EXE";
    std::string big = patternData(100000, 7, 9);
    qez::Entry ro = storedFile("RO.TXT", "read only", ENTRY);
    // DOS attribute bits: 0x01 is read-only, 0x20 is archive.
    ro.header.fileMode = 0x21;
    qez::Entry fromUnix = storedFile("unixfile", "from unix", NEW);
    fromUnix.header.hostOs = qez::HOST_UNIX;
    fromUnix.header.fileMode = 0x01;  // other hosts' modes are not DOS attributes
    makeInstaller(installer, archiveOf({ storedFile("BIG.BIN", big, OLD), ro, fromUnix }));
    RunResult r = run(installer, { "-y" });
    // A percentage takes five characters and is followed by five backspaces, so the next one is
    // written over it. The entries of a few bytes go from 0 straight to 100, BIG.BIN passes 26, 53
    // and 79 on the way, and 100 comes twice before the OK.
    const std::string P0 = "   0%\b\b\b\b\b", P100 = " 100%\b\b\b\b\b";
    EXPECT_EQ(r.out, golden(HEAD + "Extracting BIG.BIN, " + P0 + "  26%\b\b\b\b\b  53%\b\b\b\b\b  79%\b\b\b\b\b" +
                                P100 + P100 + "OK   \nExtracting RO.TXT, " + P0 + P100 + P100 +
                                "OK   \nExtracting unixfile, " + P0 + P100 + P100 + "OK   \n     3 file(s)\n",
                            installer));
    EXPECT_EQ(dir.read("BIG.BIN"), big);
    EXPECT_EQ(dosTimeOfFile(dir / "BIG.BIN"), OLD);
    EXPECT_EQ(dosTimeOfFile(dir / "RO.TXT"), ENTRY);  // dated before it became read-only
    struct stat st;
    ASSERT_EQ(stat((dir / "RO.TXT").c_str(), &st), 0);
    // Read-only takes the write bit from owner, group and others alike, not just from the owner.
    EXPECT_EQ(st.st_mode & 0222, 0u);
    EXPECT_EQ(st.st_mode & 0111, 0u);
    ASSERT_EQ(stat((dir / "unixfile").c_str(), &st), 0);
    // The stored mode 0x01 would mean read-only if it were taken as a DOS attribute; the file
    // stays writable for its owner because the entry comes from Unix.
    EXPECT_NE(st.st_mode & 0200, 0u);
    EXPECT_EQ(dosTimeOfFile(dir / "unixfile"), NEW);
}

// With K a second line tells the method and the size of each entry. The warning depends on host
// and type together: prog is from Unix and not marked as text, so it gets one; notes is from Unix
// but text, and A.TXT keeps the default host, so neither does.
TEST(ExtractFiles, SwitchKLongMessages)
{
    Scratch dir;
    std::string installer = dir / "SETUP.EXE";
    // The literal is split because a hexadecimal escape takes in all hex digits that follow, and
    // the E of ELF is one. Joined, it would no longer be the byte 0x7f. The four bytes are the
    // ones counted in the output below.
    qez::Entry unixBinary = storedFile("prog", "\x7f" "ELF", ENTRY);
    unixBinary.header.hostOs = qez::HOST_UNIX;
    qez::Entry unixText = storedFile("notes", "text\n", ENTRY);
    unixText.header.hostOs = qez::HOST_UNIX;
    unixText.header.fileType = qez::FT_TEXT;
    makeInstaller(installer, archiveOf({ unixBinary, unixText, fileA() }));
    RunResult r = run(installer, { "-yik" });
    EXPECT_EQ(r.out, golden(HEAD +
                                "Extracting prog, , Binary file from another OS!\nUnstoring              4 bytes, OK   \n"
                                "Extracting notes, \nUnstoring              5 bytes, OK   \n"
                                "Extracting A.TXT, \nUnstoring              4 bytes, OK   \n"
                                "     3 file(s)\n",
                            installer));
}

// A wrong CRC is found after the data has been written. The good entry between the two bad ones
// shows that the run goes on, and the bad files count twice over: 3 files and 2 errors.
TEST(ExtractFiles, DataErrorsKeepTheFileAndAreCounted)
{
    Scratch dir;
    std::string installer = dir / "SETUP.EXE";
    qez::Entry bad1 = storedFile("BAD1", "bytes", ENTRY);
    bad1.header.fileCrc = 1;
    qez::Entry bad2 = storedFile("BAD2", "more", ENTRY);
    bad2.header.fileCrc = 2;
    makeInstaller(installer, archiveOf({ bad1, fileA(), bad2 }));
    RunResult r = run(installer, { "-yi" });
    EXPECT_EQ(r.out, golden(HEAD + "Extracting BAD1, Data error!\n" + OK_A +
                                "Extracting BAD2, Data error!\n     3 file(s)\n\nFound     2 error(s)!\n",
                            installer));
    EXPECT_EQ(r.code, 1);
    // The damaged file is left in place with the bytes that were decoded, and the check on BAD2
    // shows that it is dated like a sound one.
    EXPECT_EQ(dir.read("BAD1"), "bytes");
    EXPECT_EQ(dosTimeOfFile(dir / "BAD2"), ENTRY);
}

} // namespace

namespace {

// DOS date-times on the host: stored fields out of range are applied as the
// nearest valid time, and host times before 1980 read as 1980-01-01.
TEST(ExtractDates, InvalidFieldsAndTimesBefore1980)
{
    Scratch dir;
    std::string installer = dir / "SETUP.EXE";
    // 2003, month 0, day 0, hour 31, minute 63, seconds 62.
    uint32_t invalid = (23u << 25) | (0u << 21) | (0u << 16) | (31u << 11) | (63u << 5) | 31u;
    // 2001-02-30 is the last day of February.
    uint32_t feb30 = qez::dosDateTime(2001, 2, 30, 12, 0, 0);
    // Both odd dates go through without a message or an error; the run ends with code 0.
    makeInstaller(installer, archiveOf({ storedFile("INVALID", "i", invalid), storedFile("FEB30", "f", feb30) }));
    RunResult r = run(installer, { "-yi" });
    EXPECT_EQ(r.code, 0) << r.out;
    // The fields are brought into range one by one: month 0 and day 0 become 1, hour 31 becomes
    // 23, minute 63 becomes 59. Seconds are stored halved, so the stored 31 means 62, and 58 is
    // the highest even second of a minute.
    EXPECT_EQ(dosTimeOfFile(dir / "INVALID"), qez::dosDateTime(2003, 1, 1, 23, 59, 58));
    // 2001 is not a leap year, so day 30 goes back to 28. The month does not roll over into March,
    // and the time of day stays as it was.
    EXPECT_EQ(dosTimeOfFile(dir / "FEB30"), qez::dosDateTime(2001, 2, 28, 12, 0, 0));

    // An existing file from 1975 counts as 1980-01-01 00:00:00: an entry of
    // that very time is not newer.
    dir.write("OLD.TXT", "old contents");
    // Five years after 1970 with one leap day are 1826 days of 86400 seconds, which gives
    // 157766400. The two elements are the access and the modification time.
    struct timespec t[2] = { { 157766400, 0 }, { 157766400, 0 } };  // 1975-01-01
    utimensat(AT_FDCWD, (dir / "OLD.TXT").c_str(), t, 0);
    // Takes the place of the first installer under the same path, so the second run deals with
    // OLD.TXT alone.
    makeInstaller(installer, archiveOf({ storedFile("OLD.TXT", "n", qez::dosDateTime(1980, 1, 1, 0, 0, 0)) }));
    // U is needed for the dates to decide; with Y alone the file would be overwritten whatever its
    // date.
    r = run(installer, { "-yiu" });
    // If the real date of 1975 were compared, the entry from 1980 would be newer and would replace
    // the file. Raised to 1980-01-01 the file ties with it, and a tie is skipped.
    EXPECT_EQ(r.out, golden(HEAD + "OLD.TXT      is same or newer, Skipped OLD.TXT\n" + NONE, installer));
}

// Text entries are written in the host's own text convention (no CR is
// added); from other hosts they lose bit 7 and still pass the CRC.
TEST(ExtractText, BytesAsDecodedAndBitSevenFromOtherHosts)
{
    Scratch dir;
    std::string installer = dir / "SETUP.EXE";
    qez::Entry dos = storedFile("DOS.TXT", "line\n\xe9t\xe9\n", ENTRY);
    dos.header.fileType = qez::FT_TEXT;
    // Same bytes and type as the first entry. The host set below is the one difference that
    // matters, so it must account for the different contents at the end.
    qez::Entry other = storedFile("unix.txt", "line\n\xe9t\xe9\n", ENTRY);
    other.header.fileType = qez::FT_TEXT;
    other.header.hostOs = qez::HOST_UNIX;
    makeInstaller(installer, archiveOf({ dos, other }));
    RunResult r = run(installer, { "-yi" });
    EXPECT_EQ(r.out, golden(HEAD + "Extracting DOS.TXT, OK   \nExtracting unix.txt, OK   \n     2 file(s)\n", installer));
    EXPECT_EQ(dir.read("DOS.TXT"), "line\n\xe9t\xe9\n");
    // Without bit 7 the byte 0xE9 becomes 0x69, the letter i, so "\xe9t\xe9" is read back as
    // "iti". The t and the line ends are below 0x80 and stay as they are.
    EXPECT_EQ(dir.read("unix.txt"), "line\nit" "i\n");
}

} // namespace
