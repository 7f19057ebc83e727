// The run from start to end over archives of every shape: banner, archive
// date, comment, questions, the count line, fatal texts and exit codes.
#include "support/harness.h"
#include "support/recipes.h"

#include <gtest/gtest.h>

using namespace qeztest;
using namespace qeztest::recipes;

namespace {

// One run of the module: what is appended to it, how it is started, what is typed, and the exact
// output and exit code that must follow.
struct SpineCase {
    const char* label;
    // A function rather than the bytes, so an archive is built when its test runs and not while
    // the tests are being registered.
    Bytes (*archive)();
    std::vector<std::string> args;
    std::string input;
    std::string expected;  // golden text: {HEAD}, {BANNER}, {PATH}, {PROG}
    int code;
};

void PrintTo(const SpineCase& c, std::ostream* os) { *os << c.label; }

// A first comment line starting with "))" is a command line, used when the module is started
// without arguments. It is then not shown; the lines after it are.
Bytes builtInYX() { return archiveOf({}, "))-yx\nSecond line\n"); }
// Nothing but blanks after the "))" sets no switch, so the module still asks whether to continue,
// yet the line itself stays hidden.
Bytes builtInBlank() { return archiveOf({}, "))   \nShown\n"); }
// Comments written with CR LF line ends.
Bytes builtInCrLf() { return archiveOf({}, "))-l\r\nWelcome\r\n"); }
// Behind the "))" stand -l and 78 blanks, 80 characters in all, which makes the CR the 81st. It
// must still be dropped as part of the line end.
Bytes builtInCrLfAs81st() { return archiveOf({}, "))-l" + std::string(78, ' ') + "\r\nShown\n"); }
// The CR is followed by x and not by a line feed, so it is read as a switch. The message shows it
// as "?", as it does not print control bytes.
Bytes builtInLoneCr() { return archiveOf({}, "))-l\rx\nShown\n"); }

Bytes strays() { return straysBefore(); }

const std::string HELP =
    "Usage: QEZSFX [-command] [-switch(s)] [directory\\] [file(s)]\n"
    "\n"
    "Commands:\n"
    "e: Extract files                   v: Verbosely list contents\n"
    "l: List contents                   x: eXtract files with pathname (default)\n"
    "t: Test contents\n"
    "\n"
    "Switches:\n"
    "a: show ANSI comments              m: Make directories\n"
    "b: prompt for directory            n: only New files\n"
    "c: skip time stamp Check           o: Overwrite files\n"
    "d: display program option          p: match with Pathname\n"
    "f: Freshen existing files          s: skip Security check\n"
    "g: unGarble with password          u: Update files\n"
    "i: no progress Indicator           w: skip extract prompt\n"
    "j: process Win95 archive           y: assume Yes on queries\n"
    "k: long extract messages\n"
    "\n"
    "For information about the self-extracting portion of this software, contact:\n"
    "The QEZSFX developers, 26 Window Lane, Huffman Bay, QZ 26624\n"
    "DO NOT contact us concerning the application that you are installing.\n";

std::vector<SpineCase> cases()
{
    // Exit code 0 stands for a finished run, even one with no files, and for help that was asked
    // for; fatal texts and a declined question give 1. How far the output gets shows where the run
    // stopped: with no readable main header there is no date line. Answers must match as a whole:
    // "nope" is not taken as no, and it and the empty line each cause one new question before "q"
    // ends the run.
    return {
        { "help", twoFiles, { "-?" }, "", "{BANNER}" + HELP, 0 },
        { "help_h_on_damaged", noArchive, { "-h" }, "", "{BANNER}" + HELP, 0 },
        { "bad_switch", twoFiles, { "-q" }, "", "{BANNER}Bad switch or command: Q\n\n" + HELP, 1 },
        { "nothing_appended", noArchive, { "-w" }, "", "{HEAD}\nCan't read file!  Damaged file?\n", 1 },
        { "truncated_header", truncatedHeader, { "-w" }, "",
          "{HEAD}" + DEFAULT_DATE_LINE + "Welcome\n\nCan't read file!  Damaged file?\n", 1 },
        { "end_marker_first", endMarkerFirst, { "-w" }, "", "{HEAD}\nBad archive header\n", 1 },
        { "header_data_error", badFileHeaderCrc, { "-w" }, "",
          "{HEAD}Archive date      : 1980-00-00 00:00:00\n\nHeader data error\n", 1 },
        { "strays_before_archive", strays, { "-w" }, "",
          "{HEAD}Archive date      : 2001-02-03 04:05:06\nfound\n     0 file(s)\n", 0 },
        { "continue_no", twoFiles, {}, "n\n", "{HEAD}" + DEFAULT_DATE_LINE + "Welcome\nContinue extraction? ", 1 },
        { "continue_eof_is_quit", twoFiles, {}, "", "{HEAD}" + DEFAULT_DATE_LINE + "Welcome\nContinue extraction? ", 1 },
        { "continue_reasks", twoFiles, {}, "nope\n\nq\n",
          "{HEAD}" + DEFAULT_DATE_LINE + "Welcome\nContinue extraction? Yes, No, or Quit? Yes, No, or Quit? ", 1 },
        { "password_missing", twoFiles, { "-wg" }, "", "{HEAD}" + DEFAULT_DATE_LINE + "Welcome\n\nPassword missing\n", 1 },
        { "built_in_yx", builtInYX, {}, "", "{HEAD}" + DEFAULT_DATE_LINE + "Second line\n     0 file(s)\n", 0 },
        { "built_in_ignored_with_args", builtInYX, { "-w" }, "",
          "{HEAD}" + DEFAULT_DATE_LINE + "))-yx\nSecond line\n     0 file(s)\n", 0 },
        { "built_in_blank", builtInBlank, { }, "y\n",
          "{HEAD}" + DEFAULT_DATE_LINE + "Shown\nContinue extraction?      0 file(s)\n", 0 },
        // A CR right before the line feed ends the line with it, also as the
        // 81st character; a CR elsewhere is an ordinary character.
        { "built_in_crlf", builtInCrLf, {}, "", "{HEAD}" + DEFAULT_DATE_LINE + "Welcome\r\n     0 file(s)\n", 0 },
        { "built_in_crlf_as_81st", builtInCrLfAs81st, {}, "",
          "{HEAD}" + DEFAULT_DATE_LINE + "Shown\n     0 file(s)\n", 0 },
        { "built_in_lone_cr_is_kept", builtInLoneCr, {}, "", "{BANNER}Bad switch or command: ?\n\n" + HELP, 1 },
    };
}

class Spine : public ::testing::TestWithParam<SpineCase> {};

TEST_P(Spine, GoldenOutput)
{
    const SpineCase& c = GetParam();
    Scratch dir;
    std::string installer = dir / "SETUP.EXE";
    makeInstaller(installer, c.archive());
    // An empty input means end of file at the first question, which the module takes as quit.
    RunResult r = run(installer, c.args, c.input);
    EXPECT_EQ(r.out, golden(c.expected, installer));
    EXPECT_EQ(r.code, c.code);
}

INSTANTIATE_TEST_SUITE_P(Cases, Spine, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(SpineArguments, SixtyFourFileArgumentsAcceptedSixtyFifthRefused)
{
    Scratch dir;
    std::string installer = dir / "SETUP.EXE";
    makeInstaller(installer, archiveOf({}));
    std::vector<std::string> args = { "-w" };
    // F0 to F63 make 64 file arguments; the switch -w in front does not count. None of them
    // matches anything in the empty archive, and that is no error.
    for (int i = 0; i < 64; i++)
        args.push_back("F" + std::to_string(i));
    RunResult ok = run(installer, args);
    EXPECT_EQ(ok.code, 0);
    // The same list grows by one, so the 65th argument is the only difference between the two
    // runs.
    args.push_back("F64");
    RunResult tooMany = run(installer, args);
    // The refusal comes before the archive date is printed, so just the head stands above it.
    EXPECT_EQ(tooMany.out, golden("{HEAD}\nToo many arguments\n", installer));
    EXPECT_EQ(tooMany.code, 1);
}

} // namespace

namespace {

// The search runs from the image end up to 30000 bytes behind it.
TEST(SpineSearch, CandidatesUpTo29999BytesBehindTheImageAreTried)
{
    // The values sit on both sides of the limit: 29999 is the last distance that is still found,
    // 30000 the first that is not.
    for (size_t gap : { (size_t)0, (size_t)7, (size_t)29999, (size_t)30000 }) {
        Scratch dir;
        std::string installer = dir / "SETUP.EXE";
        // The filler puts the start of the archive exactly gap bytes behind the image.
        Bytes a(gap, 0x00);
        Bytes archive = archiveOf({}, "found\n");
        a.insert(a.end(), archive.begin(), archive.end());
        makeInstaller(installer, a);
        RunResult r = run(installer, { "-w" });
        if (gap < 30000) {
            EXPECT_EQ(r.out, golden("{HEAD}" + DEFAULT_DATE_LINE + "found\n     0 file(s)\n",
                                    installer)) << gap;
            EXPECT_EQ(r.code, 0);
        } else {
            // The archive is intact here but out of reach. The message differs from the one for a
            // module with nothing appended, which reports that it can't read the file.
            EXPECT_EQ(r.out, golden("{HEAD}\nBad archive header\n", installer));
            EXPECT_EQ(r.code, 1);
        }
    }
}

// Comments: control bytes show as "?", except TAB, LF and CR; with switch A
// they stand, but nothing that reprograms the console gets through, not
// even a sequence left open at the comment's end for later output (such as
// a name with "p in it) to finish.
TEST(SpineComments, ShownSafelyWithAndWithoutSwitchA)
{
    std::string comment = "Tab\there\r\n\x01\x07\x1b[1mbold\x1b[0m\x7f\xe9\n"
                          "\x1b[0;68;\"dir\";13p\x1b]0;title\x07\x1bPq\x1b_x\x1b^y\x1b[5p!\n";
    // Only the ESC of a refused sequence turns into "?", and the rest of it is printed as plain
    // text. With switch A the colour sequences ending in m stay whole, and so do the bytes 01 and
    // 07. The bytes 7F and E9 pass in both modes. In the last three rows the first sequence is
    // complete and stands, while the one cut off by the end of the comment loses its ESC.
    struct {
        std::string comment;
        std::vector<std::string> args;
        std::string shown;
    } rows[] = {
        { comment, { "-w" }, "Tab\there\r\n??\?[1mbold?[0m\x7f\xe9\n?[0;68;\"dir\";13p?]0;title??Pq?_x?^y?[5p!\n" },
        { comment, { "-wa" }, "Tab\there\r\n\x01\x07\x1b[1mbold\x1b[0m\x7f\xe9\n?[0;68;\"dir\";13p?]0;title\x07?Pq?_x?^y?[5p!\n" },
        { "\x1b[1mopen quote\x1b[0;68;\"dir", { "-wa" }, "\x1b[1mopen quote?[0;68;\"dir" },
        { "\x1b[1mopen parameters\x1b[0;68", { "-wa" }, "\x1b[1mopen parameters?[0;68" },
        { "\x1b[1mlone escape\x1b", { "-wa" }, "\x1b[1mlone escape?" },
    };
    for (const auto& row : rows) {
        Scratch dir;
        std::string installer = dir / "SETUP.EXE";
        makeInstaller(installer, archiveOf({}, row.comment));
        RunResult r = run(installer, row.args);
        // The last three comments have no line feed at their end, so the count line is expected on
        // the same line, straight after the comment text.
        EXPECT_EQ(r.out, golden("{HEAD}" + DEFAULT_DATE_LINE + row.shown +
                                "     0 file(s)\n", installer));
    }
}

// Switch * with D and Y discards all console output; without Y it is cleared.
TEST(SpineStar, DiscardsOutputOnlyWithY)
{
    Scratch dir;
    std::string installer = dir / "SETUP.EXE";
    makeInstaller(installer, archiveOf({}, "c\n"));
    // Y also answers the question about continuing, so the run ends by itself with nothing typed.
    // The exit code is then the only sign of success.
    RunResult quiet = run(installer, { "-yd*" });
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.code, 0);
    // W takes the place of Y to skip that question, so this run needs no input either.
    RunResult shown = run(installer, { "-wd*" });
    EXPECT_EQ(shown.out, golden("{HEAD}" + DEFAULT_DATE_LINE + "c\n     0 file(s)\n",
                                installer));
}

} // namespace

namespace {

// An archive as another correct writer may make it: longer fixed parts,
// extended headers on every header, other version numbers, and bytes of its
// own between the module and the archive.
TEST(SpineForeignWriter, EveryHeaderIsReadAndEveryEntryPassedOver)
{
    qez::ArchiveWriter w;
    w.prefix(qez::Bytes(100, 0xEA));
    qez::Header main;
    main.name = "OTHER.QEZ";
    main.comment = "Made elsewhere\n";
    main.archiverVersion = 11;
    main.minVersion = 9;
    // Makes the fixed part six bytes longer than usual, so the name is found only by going by the
    // stored length.
    main.extraFixed = { 1, 2, 3, 4, 5, 6 };
    // Two extended headers of different length, 40 and 3 bytes: the reader has to follow them to
    // the end of the chain and may not stop after the first.
    main.extendedHeaders = { qez::Bytes(40, 0x60), qez::Bytes(3, 0xEA) };
    // DOS times count seconds in steps of two, so an odd second could not come back unchanged in
    // the date line.
    main.timestamp = qez::dosDateTime(2010, 10, 10, 10, 10, 10);
    w.mainHeader(main);
    for (int i = 0; i < 3; i++) {
        // Data sizes of 0, 1000 and 2000 bytes, together with extended headers of 1, 2 and 3
        // bytes, put each following header at a different distance. A wrong step over any of them
        // would miss the next header.
        qez::Entry e = storedFile("F" + std::to_string(i), std::string(1000 * i, 'x'));
        e.header.extraFixed = { 9, 9 };
        e.header.extendedHeaders = { qez::Bytes(i + 1, 0x55) };
        e.header.archiverVersion = 11;
        w.entry(e);
    }
    w.endMarker();
    Scratch dir;
    std::string installer = dir / "SETUP.EXE";
    makeInstaller(installer, w.bytes());
    // No entry is called NONE, so all three are passed over without being extracted. The count
    // line and exit code 0 then show that the run reached the end marker in step.
    RunResult r = run(installer, { "-w", "NONE" });
    EXPECT_EQ(r.out, golden("{HEAD}Archive date      : 2010-10-10 10:10:10\nMade elsewhere\n     0 file(s)\n",
                            installer));
    EXPECT_EQ(r.code, 0);
}

} // namespace
