// Switch D: the runs of a recording display program, read back in order.
// The program is a shell script that appends its arguments, each in
// brackets, as one line to a record file.
#include "support/harness.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace qeztest;

namespace {

struct Display {
    Scratch dir;
    std::string installer = dir / "SETUP.EXE";

    // A recording program named name in folder rel, tagging its lines.
    void program(const std::string& rel, const std::string& tag = "",
                 const std::string& name = "QEZ$DISP.EXE")
    {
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
        return qeztest::run(installer, o);
    }
    std::string record() const { return dir.read("record"); }
    // One recorded run.
    std::string line(const std::string& name, const std::string& total, const std::string& done,
                     const std::string& compressed, char state) const
    {
        return "[" + installer + "][" + name + "][" + total + "][" + done + "][" + compressed +
               "][" + std::string(1, state) + "]\n";
    }
};

Bytes twoEntries(const std::string& lastName = "DOCS\\B.TXT")
{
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
    Bytes archive = archiveOf({ storedFile("A.TXT", "alpha") }, "))-ld\n");
    RunResult r = d.run(archive, {});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(d.record(), d.line("A.TXT", "0", "0", "5", '-'));
}

TEST(DisplayProgram, NoClosingRunWhileItsOwnEntryIsTheLastHeader)
{
    Display d;
    d.program("bin");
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

} // namespace
