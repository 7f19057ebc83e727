// Commands l and v: the two sample listings byte for byte, and the columns
// that hostile or unusual headers push around.
#include "support/harness.h"

#include <gtest/gtest.h>

using namespace qeztest;

namespace {

// Makes archives whose headers hold chosen values, runs the installer's list commands on them and
// compares the text column by column. listed() and plain() build the entries, and listingOf() runs
// the installer, checks the head of its output and returns the rest, which the tests compare with
// the column heads, entry lines and totals. ListColumns takes one entry per case from a table,
// while the Listing tests cover whole listings, selections and totals. The last test leaves these
// helpers' small archives for one of 70,000 entries.
const std::string NORMAL_HEAD =
    "Filename       Original Compressed Ratio DateTime modified CRC-32   Attr TPMG\n"
    "------------ ---------- ---------- ----- ----------------- -------- ---- ----\n";
const std::string VERBOSE_HEAD =
    "Pathname/Comment\n"
    "Rev Host OS    Original Compressed Ratio DateTime modified CRC-32   Attr TPMG\n"
    "------------ ---------- ---------- ----- ----------------- -------- ---- ----\n";
// The rule ends under the Ratio column, since the totals line has nothing to show for date, CRC or
// attributes.
const std::string TOTALS_RULE = "------------ ---------- ---------- -----\n";

// An entry whose data is only skipped: sizes and CRC as given, the data
// bytes as many as the compressed size says.
qez::Entry listed(const std::string& name, uint32_t original, uint32_t compressed, uint32_t crc,
                  uint32_t date, uint8_t method = 0)
{
    qez::Entry e;
    e.header.name = name;
    e.header.timestamp = date;
    e.header.method = method;
    e.header.originalSize = original;
    e.header.fileCrc = crc;
    // No header field is set for the compressed size: the 5678 listed for README.TXT comes from
    // the length of this filler. The filler need not match the CRC or the method, because listing
    // does not unpack it.
    e.raw = Bytes(compressed, 0x5A);
    return e;
}

// The three entries of the sample listings.
Bytes sampleArchive()
{
    // The three entries differ where the columns do: a compressed text file, a garbled file with a
    // path and a comment, and an empty file from another host.
    qez::Entry readme = listed("README.TXT", 12345, 5678, 0x1A2B3C4D,
                               DEFAULT_DATE, 1);
    readme.header.fileType = qez::FT_TEXT;
    qez::Entry install = listed("SETUP\\INSTALL.EXE", 40000, 40000, 0x00C0FFEE,
                                qez::dosDateTime(1996, 12, 1, 8, 0, 0));
    // 0x21 is the DOS archive bit 0x20 plus the read-only bit 0x01, listed as A--R.
    install.header.fileMode = 0x21;
    install.header.flags = qez::HDR_GARBLED;
    install.header.comment = "Run INSTALL to begin\n";
    qez::Entry notes = listed("notes", 0, 0, 0, qez::dosDateTime(1997, 7, 7, 7, 7, 6), 1);
    notes.header.hostOs = qez::HOST_UNIX;
    notes.header.fileMode = 0x27;  // not shown: not a DOS host
    return archiveOf({ readme, install, notes });
}

// Returns what the installer prints after its head, so that callers compare the listing alone. The
// exit code and the head are checked here for each caller; a mismatch marks the test as failed but
// still returns the text.
std::string listingOf(const Bytes& archive, const std::vector<std::string>& args,
                      const std::string& module = MODULE)
{
    Scratch dir;
    std::string installer = dir / "SETUP.EXE";
    makeInstaller(installer, archive, module);
    RunResult r = run(installer, args);
    EXPECT_EQ(r.code, 0);
    std::string head = golden("{HEAD}", installer) + DEFAULT_DATE_LINE;
    EXPECT_EQ(r.out.substr(0, head.size()), head);
    // substr() throws when its start lies past the end, so the start is capped: output shorter
    // than the head gives an empty string and an ordinary test failure.
    return r.out.substr(std::min(head.size(), r.out.size()));
}

TEST(Listing, NormalSample)
{
    // Ratios are compressed over original size, rounded to three places: 5678 / 12345 gives 0.460
    // and the totals 45678 / 52345 give 0.873. An empty file shows 0.000 rather than dividing by
    // zero. The path of INSTALL.EXE is left out and marked by the plus sign.
    EXPECT_EQ(listingOf(sampleArchive(), { "-l" }),
              NORMAL_HEAD +
              "README.TXT        12345       5678 0.460 97-03-14 10:22:08 1A2B3C4D A--W T 1 \n"
              "INSTALL.EXE       40000      40000 1.000 96-12-01 08:00:00 00C0FFEE A--R B+0G\n"
              "notes                 0          0 0.000 97-07-07 07:07:06 00000000      B 1 \n" +
              TOTALS_RULE +
              "     3 files      52345      45678 0.873\n");
}

TEST(Listing, VerboseSample)
{
    // Here the full stored name has its own line, filled up to 12 characters if shorter, and the
    // comment follows it. The freed first columns hold the version and host.
    EXPECT_EQ(listingOf(sampleArchive(), { "-v" }),
              VERBOSE_HEAD +
              "README.TXT  \n"
              " 6  MS-DOS        12345       5678 0.460 97-03-14 10:22:08 1A2B3C4D A--W T 1 \n"
              "SETUP\\INSTALL.EXE\n"
              "Run INSTALL to begin\n"
              " 6  MS-DOS        40000      40000 1.000 96-12-01 08:00:00 00C0FFEE A--R B+0G\n"
              "notes       \n"
              " 6  UNIX              0          0 0.000 97-07-07 07:07:06 00000000      B 1 \n" +
              TOTALS_RULE +
              "     3 files      52345      45678 0.873\n");
}

TEST(Listing, EmptySelectionPrintsOnlyTheCountLine)
{
    // With nothing to list, the column head, rule and totals are all left out, and listingOf()
    // still expects exit code 0.
    EXPECT_EQ(listingOf(sampleArchive(), { "-l", "NOTHING.*" }), "     0 file(s)\n");
    EXPECT_EQ(listingOf(sampleArchive(), { "-v", "NOTHING.*" }), "     0 file(s)\n");
    EXPECT_EQ(listingOf(archiveOf({}), { "-l" }), "     0 file(s)\n");
}

TEST(Listing, SelectedEntriesOnlyInTheTotals)
{
    // NOTES selects the entry stored as notes, so patterns ignore letter case. INSTALL.EXE matches
    // neither pattern and its 40000 bytes stay out of both sums.
    EXPECT_EQ(listingOf(sampleArchive(), { "-l", "*.TXT", "NOTES" }),
              NORMAL_HEAD +
              "README.TXT        12345       5678 0.460 97-03-14 10:22:08 1A2B3C4D A--W T 1 \n"
              "notes                 0          0 0.000 97-07-07 07:07:06 00000000      B 1 \n" +
              TOTALS_RULE +
              "     2 files      12345       5678 0.460\n");
}

// One entry in a listing: what the header holds, and the entry's lines.
struct ListCase {
    // Also serves as the test's name suffix, so it must be unique and made of letters, digits and
    // underscores.
    const char* label;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    qez::Entry (*entry)();
    // The first argument must be -l or -v, because GoldenLines picks the expected column head by
    // it.
    std::vector<std::string> args;
    std::string lines;  // between the column head and the totals rule
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.label; }

// Each part has a different value, so swapped columns would show. The seconds are even because a
// DOS time counts them in steps of two.
const uint32_t D = qez::dosDateTime(2001, 2, 3, 4, 5, 6);

qez::Entry plain(const std::string& name)
{
    return listed(name, 100, 50, 0xDEADBEEF, D);
}

// The fixed columns of plain(): from Original to CRC-32 and the blank after it.
const std::string NUMS = "       100         50 0.500 01-02-03 04:05:06 DEADBEEF ";
// Verbose: archiver version and host name before the numbers, 13 characters.
const std::string DOS_REV = " 6  MS-DOS   ";
// Normal: a base name longer than 12 characters and the 13 blanks after it.
const std::string WRAP = "\n             ";

// Each case changes one or two header fields of a simple entry, so a failing label points at the
// column concerned. The names and comments that hold control bytes check what reaches the
// terminal.
std::vector<ListCase> listCases()
{
    return {
        { "twelve_characters_stay", [] { return plain("ABCDEFGH.TXT"); }, { "-l" },
          "ABCDEFGH.TXT " + NUMS + "A--W B 0 \n" },
        { "thirteen_characters_wrap", [] { return plain("ABCDEFGHI.TXT"); }, { "-l" },
          "ABCDEFGHI.TXT" + WRAP + NUMS + "A--W B 0 \n" },
        { "long_base_name_wraps_path_mark_kept",
          [] { return plain("DIR\\A Long File Name.Text"); }, { "-l" },
          "A Long File Name.Text" + WRAP + NUMS + "A--W B+0 \n" },
        { "verbose_long_name_on_its_own_line",
          [] { return plain("DIR\\A Long File Name.Text"); }, { "-v" },
          "DIR\\A Long File Name.Text\n" + DOS_REV + NUMS + "A--W B+0 \n" },
        { "control_bytes_in_names_shown_as_question_marks",
          [] { return plain("A\x01\x1b[2J\x7f\xe4"); }, { "-l" },
          "A??[2J\x7f\xe4     " + NUMS + "A--W B 0 \n" },
        { "method_of_three_digits_pushes_the_garble_mark", [] {
              qez::Entry e = plain("M.BIN");
              // Three digits take the places of one digit and the mark, so G moves two columns to
              // the right compared with 0G.
              e.header.method = 255;
              e.header.flags = qez::HDR_GARBLED;
              return e;
          }, { "-l" },
          "M.BIN        " + NUMS + "A--W B 255G\n" },
        { "type_2_shows_a_question_mark", [] {
              qez::Entry e = plain("T2");
              e.header.fileType = 2;
              return e;
          }, { "-l" },
          "T2           " + NUMS + "A--W ? 0 \n" },
        { "type_255_shows_a_question_mark", [] {
              qez::Entry e = plain("T255");
              e.header.fileType = 255;
              return e;
          }, { "-l" },
          "T255         " + NUMS + "A--W ? 0 \n" },
        { "directory", [] {
              qez::Entry e = listed("DOCS", 0, 0, 0, D);
              e.header.fileType = qez::FT_DIRECTORY;
              // 0x10 is the DOS directory bit, which has no letter of its own: D comes from the
              // file type, and W stands for a clear read-only bit.
              e.header.fileMode = 0x10;
              return e;
          }, { "-l" },
          "DOCS                  0          0 0.000 01-02-03 04:05:06 00000000 ---W D 0 \n" },
        { "all_attribute_letters", [] {
              qez::Entry e = plain("ASHR");
              // 0x27 is 0x20 + 0x04 + 0x02 + 0x01: archive, system, hidden and read-only, one
              // letter for each.
              e.header.fileMode = 0x27;
              return e;
          }, { "-l" },
          "ASHR         " + NUMS + "ASHR B 0 \n" },
        { "win95_host_shows_attributes", [] {
              qez::Entry e = plain("W");
              // Attributes are shown for this host as for MS-DOS, unlike the UNIX entry of the
              // sample, whose column stays blank.
              e.header.hostOs = qez::HOST_WIN95;
              e.header.fileMode = 0x01;
              return e;
          }, { "-v" },
          "W           \n 6  WIN95    " + NUMS + "---R B 0 \n" },
        { "host_above_the_table_shows_its_number", [] {
              qez::Entry e = plain("H");
              e.header.hostOs = 11;
              return e;
          }, { "-v" },
          "H           \n 6  11       " + NUMS + "     B 0 \n" },
        { "host_255_version_200", [] {
              qez::Entry e = plain("H");
              e.header.hostOs = 255;
              // The version column is two wide, so 200 overflows it and shifts the rest of the
              // line right by one.
              e.header.archiverVersion = 200;
              return e;
          }, { "-v" },
          "H           \n200  255      " + NUMS + "     B 0 \n" },
        { "other_host_keeps_its_stored_path_part", [] {
              qez::Entry e = plain("src/main.c");
              e.header.hostOs = qez::HOST_UNIX;
              // Position 4 skips src/, which leaves main.c as the base name, and the part before
              // it brings the plus sign.
              e.header.entryNamePos = 4;
              return e;
          }, { "-l" },
          "main.c       " + NUMS + "     B+0 \n" },
        { "grown_in_compression", [] { return listed("G", 1000, 1050, 1, D); }, { "-l" },
          "G                  1000       1050 1.050 01-02-03 04:05:06 00000001 A--W B 0 \n" },
        { "sizes_above_2_gib_print_signed", [] {
              qez::Entry e = listed("BIG", 0, 10, 0, D);
              // Read as a signed 32-bit number this is 3000000000 - 4294967296 = -1294967296. Its
              // 11 characters overflow the ten-wide column and push the later ones by one. The
              // entry still carries just 10 data bytes.
              e.header.originalSize = 3000000000u;
              return e;
          }, { "-l" },
          "BIG          -1294967296         10 0.000 01-02-03 04:05:06 00000000 A--W B 0 \n" },
        { "comment_control_bytes_shown_as_question_marks", [] {
              qez::Entry e = plain("C");
              // Tab, CR and LF pass through; the byte 0x01 and the escape each become a question
              // mark, and the rest of the colour sequence prints as text.
              e.header.comment = "tab\there\x01\x1b[1mbold\r\n";
              return e;
          }, { "-v" },
          "C           \ntab\there??[1mbold\r\n" + DOS_REV + NUMS + "A--W B 0 \n" },
        { "comment_with_switch_a_keeps_ansi_colours", [] {
              qez::Entry e = plain("C");
              e.header.comment = "\x1b[1mbold\x1b[0m\n";
              return e;
          }, { "-v", "-a" },
          "C           \n\x1b[1mbold\x1b[0m\n" + DOS_REV + NUMS + "A--W B 0 \n" },
        { "comment_with_switch_a_refuses_key_reassignment", [] {
              qez::Entry e = plain("C");
              // An ANSI sequence ending in p would make a key type other text, here the key with
              // code 65. Replacing the escape alone disarms it, and the remaining characters print
              // as they are.
              e.header.comment = "\x1b[65;\"dir\"p\n";
              return e;
          }, { "-v", "-a" },
          "C           \n?[65;\"dir\"p\n" + DOS_REV + NUMS + "A--W B 0 \n" },
        { "comment_without_line_break_runs_into_the_version", [] {
              qez::Entry e = plain("C");
              // The listing adds no line break of its own, so the version column continues on the
              // comment's line.
              e.header.comment = "no break";
              return e;
          }, { "-v" },
          "C           \nno break" + DOS_REV + NUMS + "A--W B 0 \n" },
        { "comments_not_shown_in_the_normal_form", [] {
              qez::Entry e = plain("C");
              e.header.comment = "hidden\n";
              return e;
          }, { "-l" },
          "C            " + NUMS + "A--W B 0 \n" },
    };
}

class ListColumns : public ::testing::TestWithParam<ListCase> {};

TEST_P(ListColumns, GoldenLines)
{
    const ListCase& c = GetParam();
    qez::Entry e = c.entry();
    bool verbose = c.args[0] == "-v";
    std::string out = listingOf(archiveOf({ e }), c.args);
    std::string head = verbose ? VERBOSE_HEAD : NORMAL_HEAD;
    // Must stop the test when the output is short, since the second substr() below would throw if
    // its start lay past the end.
    ASSERT_GE(out.size(), head.size() + c.lines.size());
    EXPECT_EQ(out.substr(0, head.size() + c.lines.size()), head + c.lines);
    // The rule has to follow at once, which proves that the entry printed no further lines. The
    // totals after it are not compared here.
    EXPECT_EQ(out.substr(head.size() + c.lines.size(), TOTALS_RULE.size()), TOTALS_RULE);
}

// The last argument names each test after its label; otherwise the cases would carry bare index
// numbers.
INSTANTIATE_TEST_SUITE_P(Cases, ListColumns, ::testing::ValuesIn(listCases()),
                         [](const auto& info) { return std::string(info.param.label); });

// Sizes from several entries wrap in 32 bits; the totals print them signed.
TEST(Listing, TotalsWrapAndPrintSigned)
{
    qez::Entry a = listed("A", 0, 1, 0, D);
    // Each size fits a signed 32-bit number, but the sum does not: 2147483647 + 2 = 2147483649,
    // which prints as -2147483647.
    a.header.originalSize = 0x7FFFFFFFu;
    qez::Entry b = listed("B", 2, 1, 0, D);
    std::string out = listingOf(archiveOf({ a, b }), { "-l" });
    EXPECT_NE(out.find(TOTALS_RULE + "     2 files -2147483647          2 0.000\n"),
              std::string::npos)
        << out;
}

} // namespace

// The count of files is the true one past 32,767 and 65,535, in the same
// line as a count that fits: for a test, and in a listing's totals.
TEST(ListingCounts, PastSixteenBits)
{
    // 70,000 lies above both 16-bit limits; a counter of that width would show 70000 - 65536 =
    // 4464. The entries are empty with CRC 0, which is the CRC-32 of no data, so they also pass
    // the test command.
    std::vector<qez::Entry> entries;
    for (int i = 0; i < 70000; i++)
        entries.push_back(listed("F" + std::to_string(i), 0, 0, 0, DEFAULT_DATE));
    Scratch dir;
    std::string installer = dir / "MANY.EXE";
    makeInstaller(installer, archiveOf(entries));
    RunResult tested = run(installer, { "-t" });
    EXPECT_EQ(tested.code, 0);
    const std::string countLine = "OK   \n 70000 file(s)\n";
    // Checked first because the subtraction below is unsigned and would wrap to a huge start
    // position on short output.
    ASSERT_GE(tested.out.size(), countLine.size());
    EXPECT_EQ(tested.out.substr(tested.out.size() - countLine.size()), countLine);
    RunResult listedRun = run(installer, { "-l" });
    EXPECT_EQ(listedRun.code, 0);
    // The count is filled up to six characters, so 70000 keeps one blank in front and the columns
    // stay where a small count leaves them.
    const std::string totals = TOTALS_RULE + " 70000 files          0          0 0.000\n";
    ASSERT_GE(listedRun.out.size(), totals.size());
    EXPECT_EQ(listedRun.out.substr(listedRun.out.size() - totals.size()), totals);
}
