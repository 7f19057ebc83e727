// Switch D: the runs of a recording display program, read back in order.
// The program is a shell script that appends its arguments, each in
// brackets, as one line to a record file.
#include "support/harness.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace qeztest;

namespace {

// Puts a shell script in the place of the display program, runs the installer with switch D, and
// reads back the arguments the script was given. A test creates a Display, places the script with
// program(), calls run(), and compares record() with text built by line(). The record grows as
// long as the Display lives, so a second independent check takes a second object. Later tests use
// entries of several blocks to see the reports made while data runs, and the last ones check the
// percent figures in the installer's own output.
struct Display {
    Scratch dir;
    std::string installer = dir / "SETUP.EXE";

    // A recording program named name in folder rel, tagging its lines.
    void program(const std::string& rel, const std::string& tag = "",
                 const std::string& name = "QEZ$DISP.EXE")
    {
        // printf repeats its format until the arguments are used up, so each argument gets its own
        // brackets, and the quoted "$@" keeps one with blanks whole. The final echo ends the line,
        // and appending keeps successive runs in order. The tag is used as a printf format, so it
        // must hold no percent sign or quote.
        std::string record = dir / "record";
        dir.write(rel + "/" + name, "#!/bin/sh\nprintf '" + tag + "' >> '" + record +
                                        "'\nprintf '[%s]' \"$@\" >> '" + record + "'\necho >> '" +
                                        record + "'\n");
        chmod((dir / (rel + "/" + name)).c_str(), 0755);
    }
    RunResult run(const Bytes& archive, const std::vector<std::string>& args)
    {
        makeInstaller(installer, archive);
        RunOptions o;
        o.args = args;
        o.env = { "PATH=" + dir / "bin" + ":/usr/bin:/bin" };
        // The qualification is needed because this member hides the free function of the same
        // name.
        return qeztest::run(installer, o);
    }
    std::string record() const { return dir.read("record"); }
    // One recorded run.
    std::string line(const std::string& name, const std::string& total, const std::string& done,
                     const std::string& compressed, char state) const
    {
        // The arguments in the order the script receives them: installer path, entry name, total
        // size, bytes done, compressed bytes left, and the state: + for the opening run, - for the
        // closing one, T for testing, E for extracting.
        return "[" + installer + "][" + name + "][" + total + "][" + done + "][" + compressed +
               "][" + std::string(1, state) + "]\n";
    }
};

Bytes twoEntries(const std::string& lastName = "DOCS\\B.TXT")
{
    // The lengths differ, 5 and 7 bytes, so the compressed size in a closing run tells which entry
    // was read last.
    return archiveOf({ storedFile("A.TXT", "alpha"), storedFile(lastName, "bravo!!") });
}

TEST(DisplayProgram, ListMakesTheOpeningAndTheClosingRunOnly)
{
    for (const char* command : { "-ld", "-vd", "-ldi" }) {
        Display d;
        d.program("bin");
        RunResult r = d.run(twoEntries(), { command });
        EXPECT_EQ(r.code, 0) << command;
        EXPECT_NE(r.out.find("     2 files"), std::string::npos) << command;
        // The closing run sees what the last header left: its name and size.
        EXPECT_EQ(d.record(), d.line("+", "0", "0", "0", '+') + d.line("DOCS\\B.TXT", "0", "0", "7", '-'))
            << command;
    }
}

TEST(DisplayProgram, WithoutFileEntriesTheClosingRunShowsTheMainHeader)
{
    Display d;
    d.program("bin");
    d.run(archiveOf({}), { "-ld" });
    EXPECT_EQ(d.record(), d.line("+", "0", "0", "0", '+') + d.line("TEST.QEZ", "0", "0", "0", '-'));
}

TEST(DisplayProgram, NoneWithoutSwitchD)
{
    Display d;
    d.program("bin");
    RunResult r = d.run(twoEntries(), { "-l" });
    EXPECT_EQ(r.code, 0);
    EXPECT_FALSE(d.dir.exists("record"));
}

TEST(DisplayProgram, SwitchDInTheBuiltInCommandLineMissesTheOpeningRun)
{
    Display d;
    d.program("bin");
    // The switches come from the text given to archiveOf, while the command line is empty. An
    // opening run would put a line with + before the closing one.
    Bytes archive = archiveOf({ storedFile("A.TXT", "alpha") }, "))-ld\n");
    RunResult r = d.run(archive, {});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(d.record(), d.line("A.TXT", "0", "0", "5", '-'));
}

TEST(DisplayProgram, NoClosingRunWhileItsOwnEntryIsTheLastHeader)
{
    Display d;
    d.program("bin");
    // The last entry's name is compared without regard to letter case, but with its path:
    // SUB\QEZ$DISP.EXE counts as an ordinary entry and gets its closing run.
    d.run(twoEntries("qez$disp.exe"), { "-ld" });
    EXPECT_EQ(d.record(), d.line("+", "0", "0", "0", '+'));

    Display sub;
    sub.program("bin");
    sub.run(twoEntries("SUB\\QEZ$DISP.EXE"), { "-ld" });
    EXPECT_EQ(sub.record(), sub.line("+", "0", "0", "0", '+') +
                                sub.line("SUB\\QEZ$DISP.EXE", "0", "0", "7", '-'));
}

TEST(DisplayProgram, EntryNamesReachItAsOneArgumentNeverAsCommands)
{
    Display d;
    d.program("bin");
    // If a shell read this name, its commands would create the PWNED files and the redirection
    // would create y. One intact field in the record shows that the name was passed as a plain
    // argument.
    std::string name = "x;touch PWNED $(touch PWNED2) `touch PWNED3` \"q\" 'q' | > y";
    d.run(twoEntries(name), { "-ld" });
    EXPECT_EQ(d.record(), d.line("+", "0", "0", "0", '+') + d.line(name, "0", "0", "7", '-'));
    for (const char* f : { "PWNED", "PWNED2", "PWNED3", "y" })
        EXPECT_FALSE(d.dir.exists(f)) << f;
}

TEST(DisplayProgram, CurrentDirectoryBeforePathNameIgnoringCase)
{
    Display d;
    d.program("bin", "path");
    // The tags tell the two scripts apart. Both recorded runs carry "here", so the script in bin
    // is not used even though its name matches exactly.
    d.program(".", "here", "qez$disp.exe");
    d.run(twoEntries(), { "-ld" });
    EXPECT_EQ(d.record(), "here" + d.line("+", "0", "0", "0", '+') + "here" +
                              d.line("DOCS\\B.TXT", "0", "0", "7", '-'));
}

TEST(DisplayProgram, MissingProgramChangesNothing)
{
    Display d;
    RunResult withD = d.run(twoEntries(), { "-ld" });
    RunResult without = d.run(twoEntries(), { "-l" });
    EXPECT_EQ(withD.code, 0);
    EXPECT_EQ(withD.out, without.out);
}

// --- Entries whose data runs ---------------------------------------------------

// The recorded runs, each split into its six fields.
std::vector<std::vector<std::string>> runsOf(const std::string& record)
{
    // Relies on the line end that the script writes after each run, since the next search starts
    // one past it. Text before the first bracket, such as a tag, is dropped, and field values must
    // not hold brackets themselves.
    std::vector<std::vector<std::string>> runs;
    size_t pos = 0;
    while (pos < record.size()) {
        size_t end = record.find('\n', pos);
        std::string line = record.substr(pos, end - pos);
        pos = end + 1;
        std::vector<std::string> fields;
        for (size_t open = line.find('['); open != std::string::npos; open = line.find('[', open)) {
            size_t close = line.find(']', open);
            fields.push_back(line.substr(open + 1, close - open - 1));
            open = close;
        }
        runs.push_back(fields);
    }
    return runs;
}

std::string bytes(size_t n, char seed)
{
    // Since 251 is prime and does not divide 7919, the pattern runs through 251 different values
    // before it repeats. The content is the same on each call, and its repeats give a compressor
    // long matches.
    std::string s(n, 0);
    for (size_t i = 0; i < n; i++)
        s[i] = (char)(seed + (i * 7919 % 251));
    return s;
}

qez::Entry compressedFile(const std::string& name, const std::string& data)
{
    qez::Entry e = storedFile(name, data);
    e.header.method = 1;
    return e;
}

// A stored entry reports at its start, after every block of its stored copy
// with the compressed bytes still unread, and once more at its end.
std::string storedRuns(const Display& d, const std::string& name, char state)
{
    // Blocks are 26624 bytes: 60000 - 26624 = 33376 left, then 6752, then a short block of 6752
    // that leaves 0. The report at the end repeats the values of the last block.
    return d.line(name, "60000", "0", "60000", state) +
           d.line(name, "60000", "26624", "33376", state) +
           d.line(name, "60000", "53248", "6752", state) +
           d.line(name, "60000", "60000", "0", state) +
           d.line(name, "60000", "60000", "0", state);
}

TEST(DisplayProgram, TestRunsPerBlockOfTheStoredCopy)
{
    Display d;
    d.program("bin");
    RunResult r = d.run(archiveOf({ storedFile("A.TXT", bytes(60000, 'a')), directoryEntry("DOCS") }),
                        { "-td" });
    EXPECT_EQ(r.code, 0);
    // The directory entry runs no data and makes no report; the closing run
    // still sees the total of the last data run.
    EXPECT_EQ(d.record(), d.line("+", "0", "0", "0", '+') + storedRuns(d, "A.TXT", 'T') +
                              d.line("DOCS", "60000", "0", "0", '-'));
}

TEST(DisplayProgram, ExtractionRunsCarryTheActionLetter)
{
    Display d;
    d.program("bin");
    RunResult r = d.run(archiveOf({ storedFile("SUB\\A.TXT", bytes(60000, 'a')) }), { "-yd" });
    EXPECT_EQ(r.code, 0);
    // Comparing inside EXPECT_TRUE keeps 60000 bytes of data out of a failure message.
    EXPECT_TRUE(d.dir.read("SUB/A.TXT") == bytes(60000, 'a'));
    EXPECT_EQ(d.record(), d.line("+", "0", "0", "0", '+') + storedRuns(d, "SUB\\A.TXT", 'E') +
                              d.line("SUB\\A.TXT", "60000", "0", "0", '-'));
}

TEST(DisplayProgram, NoneWhileTheDisplayProgramsEntryRuns)
{
    Display d;
    d.program("bin");
    // This entry's data runs without a report, although its name differs from the script's in
    // letter case. The closing run still happens, because the last header is A.TXT, and it shows
    // that entry's total of 0 rather than 30000.
    RunResult r = d.run(archiveOf({ storedFile("Qez$Disp.Exe", bytes(30000, 'q')),
                                    storedFile("A.TXT", "") }),
                        { "-td" });
    EXPECT_EQ(r.code, 0);
    // An empty entry: done 0 at its start and again at its end.
    EXPECT_EQ(d.record(), d.line("+", "0", "0", "0", '+') + d.line("A.TXT", "0", "0", "0", 'T') +
                              d.line("A.TXT", "0", "0", "0", 'T') +
                              d.line("A.TXT", "0", "0", "0", '-'));
}

TEST(DisplayProgram, DecoderReportsEveryFullWindow)
{
    Display d;
    d.program("bin");
    std::string data = bytes(60000, 'c');
    RunResult r = d.run(archiveOf({ compressedFile("C.BIN", data) }), { "-td" });
    EXPECT_EQ(r.code, 0);
    auto runs = runsOf(d.record());
    // The opening run, four reports from the data and the closing run. The loop below leaves out
    // the first and the last, and the fixed indexes after it depend on this count.
    ASSERT_EQ(runs.size(), 6u) << d.record();
    std::vector<long> done;
    for (size_t i = 1; i + 1 < runs.size(); i++) {
        ASSERT_EQ(runs[i].size(), 6u);
        EXPECT_EQ(runs[i][1], "C.BIN");
        EXPECT_EQ(runs[i][2], "60000");
        EXPECT_EQ(runs[i][5], "T");
        done.push_back(std::stol(runs[i][3]));
    }
    // Start, two full windows (a match may carry bytesDone past the
    // window's end), the end.
    EXPECT_EQ(done[0], 0);
    EXPECT_GE(done[1], 26624);
    EXPECT_LT(done[1], 26624 + 256);
    EXPECT_GE(done[2], 53248);
    EXPECT_LT(done[2], 53248 + 256);
    EXPECT_EQ(done[3], 60000);
    EXPECT_EQ(runs[5][5], "-");
}

// --- The percent indicator -----------------------------------------------------

TEST(PercentIndicator, CountsUpPerBlockAndBacksOverItself)
{
    Display d;
    RunResult r = d.run(archiveOf({ storedFile("A.TXT", bytes(100000, 'a')), storedFile("E", "") }),
                        { "-t" });
    // Percentages are cut, not rounded: 26624, 53248 and 79872 of 100000 give 26, 53 and 79. A
    // figure is five characters wide and is followed by five backspaces, so the next one, or the
    // OK padded to five, covers it. The empty entry stays at 0% in both of its reports, at the
    // start and at the end.
    EXPECT_EQ(r.out, golden("{HEAD}", d.installer) + DEFAULT_DATE_LINE +
                         "Testing A.TXT\n"
                         "   0%\b\b\b\b\b  26%\b\b\b\b\b  53%\b\b\b\b\b  79%\b\b\b\b\b"
                         " 100%\b\b\b\b\b 100%\b\b\b\b\bOK   \n"
                         "Testing E\n"
                         "   0%\b\b\b\b\b   0%\b\b\b\b\bOK   \n"
                         "     2 file(s)\n");
    EXPECT_EQ(r.code, 0);
}

TEST(PercentIndicator, SwitchIShowsNothingSwitchDInstead)
{
    Display d;
    Bytes archive = archiveOf({ storedFile("A.TXT", bytes(100000, 'a')) });
    std::string quiet = golden("{HEAD}", d.installer) + DEFAULT_DATE_LINE +
                        "Testing A.TXT\nOK   \n     1 file(s)\n";
    EXPECT_EQ(d.run(archive, { "-ti" }).out, quiet);
    EXPECT_EQ(d.run(archive, { "-td" }).out, quiet);   // no program found: nothing either
    EXPECT_EQ(d.run(archive, { "-tdi" }).out, quiet);
}

} // namespace
