// Which entries the file arguments select, seen through the verbose list:
// paths, wildcards, drives, switch P and duplicates, with long names in use
// and in the classic form (qezsfx-dos5); and switch J turning the classic
// form on for everything after the main header.
#include "support/harness.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace qeztest;

namespace {

// These three lines open a verbose listing, but only when something is selected; verboseListing
// leaves them out for an empty selection. The output is compared byte for byte, so the column
// spacing counts.
const std::string VERBOSE_HEAD =
    "Pathname/Comment\n"
    "Rev Host OS    Original Compressed Ratio DateTime modified CRC-32   Attr TPMG\n"
    "------------ ---------- ---------- ----- ----------------- -------- ---- ----\n";

// The order matters: listings follow the archive, so the selected names in selectCases must stand
// in this order too. Two entries share the name A.TXT in different directories, which separates a
// match on the name from a match on the whole path, and C:X.TXT has a drive but no backslash. A
// name added here also changes what the wildcard cases expect.
const std::vector<std::string> NAMES = {
    "README.TXT", "readme.doc", "DOCS\\A.TXT", "docs\\B.TXT",
    "DOCS\\SUB\\A.TXT", "C:X.TXT", "Long File Name.Text",
};

Bytes namesArchive()
{
    // Each entry holds the same single byte, so the listed details differ only in the name and the
    // path flag. verboseListing relies on this for its sizes, CRC and totals.
    std::vector<qez::Entry> entries;
    for (const auto& n : NAMES)
        entries.push_back(storedFile(n, "x"));
    return archiveOf(entries);
}

// The verbose listing of the given stored names, each one byte "x".
std::string verboseListing(const std::vector<std::string>& selected)
{
    // With nothing selected the module prints neither heading nor totals, just the count line.
    if (selected.empty())
        return "     0 file(s)\n";
    // Eight hex digits and the terminating zero.
    char crc[9];
    snprintf(crc, sizeof crc, "%08X", qez::crc32(Bytes { 'x' }));
    std::string out = VERBOSE_HEAD;
    for (const auto& n : selected) {
        // Short names are filled up to 12 columns, longer ones stay whole: README.TXT gets two
        // blanks, DOCS\SUB\A.TXT with its 14 characters gets none. The details go on the next line
        // in either case.
        std::string padded = n.size() < 12 ? n + std::string(12 - n.size(), ' ') : n;
        // A drive counts as a path as well, so C:X.TXT is marked "+" although it has no backslash.
        bool path = n.find_first_of("\\:") != std::string::npos;
        out += padded + "\n 6  MS-DOS            1          1 1.000 97-03-14 10:22:08 " + crc +
               " A--W B" + (path ? "+" : " ") + "0 \n";
    }
    char totals[80];
    int n = (int)selected.size();
    // The one number n serves as file count, original size and compressed size, because each entry
    // is one stored byte: three selected names give 3 files, 3 and 3.
    snprintf(totals, sizeof totals, " %5d files %10d %10d 1.000\n", n, n, n);
    return out + "------------ ---------- ---------- -----\n" + totals;
}

struct SelectCase {
    // Becomes part of the test name, so it must be unique in its table and hold only letters,
    // digits and underscores.
    const char* label;
    std::vector<std::string> args;  // after -v
    std::vector<std::string> selected;
};

// GoogleTest finds this overload through the namespace of the type, so it has to stay beside it.
// Failure messages then show the label instead of the raw bytes of the struct.
void PrintTo(const SelectCase& c, std::ostream* os) { *os << c.label; }

std::vector<SelectCase> selectCases()
{
    // A spec without a path part looks at the name alone: *.TXT finds five entries in any
    // directory, and -p cuts that down to README.TXT. A spec with a path part needs the same path:
    // docs\*.txt takes both DOCS\A.TXT and docs\B.TXT, but not DOCS\SUB\A.TXT.
    return {
        { "no_arguments_select_all", {}, NAMES },
        { "p_alone_selects_only_entries_without_path", { "-p" },
          { "README.TXT", "readme.doc", "Long File Name.Text" } },
        { "path_part_equal_ignoring_case", { "docs\\*.txt" }, { "DOCS\\A.TXT", "docs\\B.TXT" } },
        { "name_spec_in_every_directory", { "*.TXT" },
          { "README.TXT", "DOCS\\A.TXT", "docs\\B.TXT", "DOCS\\SUB\\A.TXT", "C:X.TXT" } },
        { "p_name_spec_only_without_path", { "-p", "*.TXT" }, { "README.TXT" } },
        // Paths are typed with "/" on the host: it stands for "\\" there.
        { "typed_slash_selects_backslash", { "DOCS/A.TXT" }, { "DOCS\\A.TXT" } },
        { "typed_slash_path_part_ignores_case", { "docs/*.txt" }, { "DOCS\\A.TXT", "docs\\B.TXT" } },
        { "drive_is_a_path_part", { "c:*.txt" }, { "C:X.TXT" } },
        { "duplicates_select_once", { "a.txt", "A.TXT", "a.TXT" },
          { "DOCS\\A.TXT", "DOCS\\SUB\\A.TXT" } },
        { "star_extension", { "readme.*" }, { "README.TXT", "readme.doc" } },
        { "existing_case_ignored", { "long file name.text" }, { "Long File Name.Text" } },
        { "question_marks", { "?.TXT", "readme.do?" }, { "readme.doc", "DOCS\\A.TXT",
          "docs\\B.TXT", "DOCS\\SUB\\A.TXT", "C:X.TXT" } },
        // After a file argument DOCS\ is a spec, not the target directory.
        { "empty_name_part_selects_no_file", { "x", "DOCS\\" }, {} },
    };
}

struct ModuleCase {
    SelectCase c;
    bool classic;
};

void PrintTo(const ModuleCase& m, std::ostream* os) { *os << m.c.label; }

// Crosses every selection case with both modules. The expected names are shared, so a case whose
// result depends on the module does not belong in selectCases but in a table such as the one for
// Forms.
std::vector<ModuleCase> moduleCases()
{
    std::vector<ModuleCase> all;
    for (bool classic : { false, true })
        for (const auto& c : selectCases())
            all.push_back({ c, classic });
    return all;
}

class Selection : public ::testing::TestWithParam<ModuleCase> {};

TEST_P(Selection, GoldenListing)
{
    const ModuleCase& m = GetParam();
    Scratch dir;
    std::string installer = dir / "SETUP.EXE";
    makeInstaller(installer, namesArchive(), m.classic ? MODULE_DOS5 : MODULE);
    std::vector<std::string> args = { "-v" };
    // The command goes first and the arguments of the case follow, so a case may begin with a
    // further switch such as -p.
    args.insert(args.end(), m.c.args.begin(), m.c.args.end());
    RunResult r = run(installer, args);
    EXPECT_EQ(r.out, golden("{HEAD}", installer) + DEFAULT_DATE_LINE + verboseListing(m.c.selected));
    EXPECT_EQ(r.code, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, Selection, ::testing::ValuesIn(moduleCases()),
                         [](const auto& info) {
                             // Each label occurs once per module; without the suffix two tests
                             // would have the same name, which GoogleTest refuses.
                             return std::string(info.param.c.label) +
                                    (info.param.classic ? "_dos5" : "_long_names");
                         });

// --- Long names in use or not -------------------------------------------------

// An archive whose long names travel in the comment fields.
Bytes longNamesInComments(const std::string& comment = "")
{
    // The stored name is the short one and the entry's own comment carries the long one. The
    // parameter is something else: the comment of the whole archive.
    qez::Entry e = storedFile("LONGFI~1.TXT", "x");
    e.header.comment = "Long File Name.Text";
    return archiveOf({ e }, comment, DEFAULT_DATE, qez::HDR_LONGNAME_IN_COMMENT);
}

struct FormCase {
    const char* label;
    bool classic;                   // qezsfx-dos5
    std::vector<std::string> args;  // after -l
    // As the archive has one entry, this is either the one name listed or, when empty, the sign to
    // expect the bare count line.
    std::string selectedName;       // "" for none
};

void PrintTo(const FormCase& c, std::ostream* os) { *os << c.label; }

// The parameterized tests run as Cases/Forms. The plain TESTs named Forms further down do not use
// this class.
class Forms : public ::testing::TestWithParam<FormCase> {};

TEST_P(Forms, NameExchangeOnlyWithLongNames)
{
    const FormCase& c = GetParam();
    Scratch dir;
    std::string installer = dir / "SETUP.EXE";
    makeInstaller(installer, longNamesInComments(), c.classic ? MODULE_DOS5 : MODULE);
    std::vector<std::string> args = { "-l" };
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run(installer, args);
    std::string listing = "     0 file(s)\n";
    if (!c.selectedName.empty()) {
        char crc[9];
        snprintf(crc, sizeof crc, "%08X", qez::crc32(Bytes { 'x' }));
        std::string name = c.selectedName;
        // The sizes start after column 13. LONGFI~1.TXT has exactly 12 characters and gets one
        // blank; Long File Name.Text has 19, so it takes a line of its own and 13 blanks lead the
        // next one.
        std::string lead = name.size() <= 12 ? name + std::string(13 - name.size(), ' ')
                                             : name + "\n             ";
        listing = "Filename       Original Compressed Ratio DateTime modified CRC-32   Attr TPMG\n"
                  "------------ ---------- ---------- ----- ----------------- -------- ---- ----\n" +
                  lead + "         1          1 1.000 97-03-14 10:22:08 " + crc + " A--W B 0 \n" +
                  "------------ ---------- ---------- -----\n"
                  "     1 files          1          1 1.000\n";
    }
    EXPECT_EQ(r.out, golden("{HEAD}", installer) + DEFAULT_DATE_LINE + listing);
    EXPECT_EQ(r.code, 0);
}

// Whichever name is in use is both the one shown and the only one that selects. Switch J must
// therefore give the same results with the long name module as the classic module gives without
// it.
INSTANTIATE_TEST_SUITE_P(
    Cases, Forms,
    ::testing::ValuesIn(std::vector<FormCase> {
        { "long_names_list_the_long_name", false, {}, "Long File Name.Text" },
        { "long_names_select_by_the_long_name", false, { "long*.text" }, "Long File Name.Text" },
        { "long_names_short_name_selects_nothing", false, { "LONGFI~1.TXT" }, "" },
        { "j_keeps_the_stored_name", false, { "-j" }, "LONGFI~1.TXT" },
        { "j_long_name_selects_nothing", false, { "-j", "long*.text" }, "" },
        { "dos5_keeps_the_stored_name", true, {}, "LONGFI~1.TXT" },
        { "dos5_selects_by_the_short_name", true, { "longfi~1.txt" }, "LONGFI~1.TXT" },
        { "dos5_long_name_selects_nothing", true, { "long*.text" }, "" },
    }),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Forms, JInTheBuiltInCommandLineKeepsStoredNames)
{
    Scratch dir;
    std::string installer = dir / "SETUP.EXE";
    makeInstaller(installer, longNamesInComments("))-lj\n"));
    // The argument list has to be empty: with arguments given, the module prints the first comment
    // line instead of obeying it.
    RunResult r = run(installer, std::vector<std::string> {});
    // The line feed in front pins the name to the start of a line, so the stored name is the one
    // listed and not just mentioned somewhere.
    EXPECT_NE(r.out.find("\nLONGFI~1.TXT          1          1 1.000"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("Long File Name"), std::string::npos) << r.out;
    EXPECT_EQ(r.code, 0);
}

// An entry without a long name (its comment field empty) in an archive whose
// long names travel in the comments keeps its stored name, from any host.
TEST(Forms, EmptyLongNameKeepsTheStoredName)
{
    struct Row {
        const char* label;
        bool classic;
        uint8_t host;
        std::string stored;
        std::string shown;  // the name as extracted
        std::string file;
    } rows[] = {
        { "msdos_long_names", false, qez::HOST_MSDOS, "DOCS\\SHORT.TXT", "DOCS\\SHORT.TXT", "DOCS/SHORT.TXT" },
        { "unix_long_names", false, qez::HOST_UNIX, "docs/short.txt", "docs\\short.txt", "docs/short.txt" },
        { "win95_long_names", false, qez::HOST_WIN95, "SHORT.TXT", "SHORT.TXT", "SHORT.TXT" },
        { "msdos_dos5", true, qez::HOST_MSDOS, "DOCS\\SHORT.TXT", "DOCS\\SHORT.TXT", "DOCS/SHORT.TXT" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Scratch dir;
        std::string installer = dir / "SETUP.EXE";
        qez::Entry e = storedFile(row.stored, "x");
        e.header.hostOs = row.host;
        e.header.flags = qez::HDR_SLASH_PATHS;
        e.header.entryNamePos = 5;
        e.header.comment = "";
        // This entry proves that the long names really are in use. Without it, the first entry
        // would keep its stored name even if the module ignored the archive flag.
        qez::Entry withLongName = storedFile("LONGFI~1.TXT", "y");
        withLongName.header.comment = "Long File Name.Text";
        makeInstaller(installer,
                      archiveOf({ e, withLongName }, "", DEFAULT_DATE, qez::HDR_LONGNAME_IN_COMMENT),
                      row.classic ? MODULE_DOS5 : MODULE);
        RunResult r = run(installer, { "-yim" });
        std::string second = row.classic ? "LONGFI~1.TXT" : "Long File Name.Text";
        EXPECT_EQ(r.out, golden("{HEAD}", installer) + DEFAULT_DATE_LINE + "Extracting " + row.shown +
                             ", OK   \nExtracting " + second + ", OK   \n     2 file(s)\n");
        EXPECT_EQ(r.code, 0);
        // The two entries hold different bytes, so this also shows that the file came from the
        // entry without a long name.
        EXPECT_EQ(dir.read(row.file), "x");
    }
}

// The target directory is folded after switch J: the install prompt shows it.
struct FoldCase {
    const char* label;
    bool classic;
    std::vector<std::string> args;
    std::string shown;
};

void PrintTo(const FoldCase& c, std::ostream* os) { *os << c.label; }

class TargetFold : public ::testing::TestWithParam<FoldCase> {};

TEST_P(TargetFold, InstallPromptShowsTheFoldedDirectory)
{
    const FoldCase& c = GetParam();
    Scratch dir;
    std::string installer = dir / "SETUP.EXE";
    // An empty archive keeps the output down to the prompt and the count line. The typed answer is
    // not echoed, so the count line follows the question mark directly.
    makeInstaller(installer, archiveOf({}), c.classic ? MODULE_DOS5 : MODULE);
    RunResult r = run(installer, c.args, "y\n");
    EXPECT_EQ(r.out, golden("{HEAD}", installer) + DEFAULT_DATE_LINE + "\nOK to install to directory " +
                         c.shown + " ?      0 file(s)\n");
    EXPECT_EQ(r.code, 0);
}

// Only the letters a to z are folded: the byte E4 comes through unchanged even where c:\install
// turns into C:\INSTALL.
INSTANTIATE_TEST_SUITE_P(
    Cases, TargetFold,
    ::testing::ValuesIn(std::vector<FoldCase> {
        { "long_names_keep_the_case", false, { "-lb", "c:\\install\xe4\\" }, "c:\\install\xe4\\" },
        { "j_upper_cases", false, { "-lbj", "c:\\install\xe4\\" }, "C:\\INSTALL\xe4\\" },
        { "dos5_upper_cases", true, { "-lb", "c:\\install\xe4\\" }, "C:\\INSTALL\xe4\\" },
    }),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
