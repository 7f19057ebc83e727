// Breaks and kills in the middle of an entry that overwrites a file: the
// old file stays whole under its name, nothing short ever stands there, and
// what was printed before the break is all there. A signal ignored at the
// start (nohup) stays ignored.
#include "support/harness.h"
#include "support/sample_data.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

using namespace qeztest;

namespace {

const std::string HEAD = "{HEAD}" + DEFAULT_DATE_LINE;

std::string bigData(size_t n) { return patternData(n, 29, 9); }

// A display program that sends the module a signal at its sixth call: the
// run's start and SMALL's two reports come first, so the module is then in
// the middle of the big entry.
void signalInTheBigEntry(const Scratch& dir, const std::string& signal)
{
    dir.write("bin/QEZ$DISP.EXE",
              "#!/bin/sh\n"
              "n=$(cat \"$(dirname \"$0\")/count\" 2>/dev/null || echo 0)\n"
              "n=$((n + 1)); echo $n > \"$(dirname \"$0\")/count\"\n"
              "[ \"$n\" = 6 ] && kill -" + signal + " $PPID\n"
              "exit 0\n");
    chmod((dir / "bin/QEZ$DISP.EXE").c_str(), 0755);
}

// Everything in the target folder apart from the installer.
std::vector<std::string> targetNames(const Scratch& dir)
{
    std::vector<std::string> out;
    for (const std::string& p : dir.tree())
        if (p.rfind("T/", 0) == 0 && p != "T/SETUP.EXE")
            out.push_back(p.substr(2));
    return out;
}

struct BreakCase {
    const char* signal;
    int code;               // 128 + signal for a kill
    const char* shown;      // after "Extracting BIG.DAT, "; nullptr: not compared
};

TEST(Breaks, MidEntryOverwriteKeepsTheOldFile)
{
    const std::string oldData = bigData(1000);
    for (const BreakCase& c : { BreakCase{ "QUIT", 1, "\nBreak signaled!\n" },
                                BreakCase{ "INT", 1, "\nBreak signaled!\n" },
                                BreakCase{ "KILL", 128 + 9, "" } }) {
        for (const std::string& module : { MODULE, MODULE_DOS5 }) {
            Scratch dir;
            signalInTheBigEntry(dir, c.signal);
            dir.write("T/BIG.DAT", oldData);
            std::string installer = dir / "T/SETUP.EXE";
            makeInstaller(installer, archiveOf({ storedFile("SMALL", "s"), storedFile("BIG.DAT", bigData(400000)) }),
                          module);
            RunOptions o;
            o.args = { "-yd" };
            o.env = { "PATH=" + dir.path() + "/bin:/usr/bin:/bin" };
            RunResult r = run(installer, o);
            EXPECT_EQ(r.code, c.code) << c.signal << " " << r.out;
            EXPECT_EQ(r.out, golden(HEAD + "Extracting SMALL, OK   \nExtracting BIG.DAT, " + c.shown, installer))
                << c.signal;
            EXPECT_EQ(dir.read("T/BIG.DAT"), oldData) << c.signal;
            EXPECT_EQ(dir.read("T/SMALL"), "s") << c.signal;
            std::vector<std::string> names = targetNames(dir);
            if (std::string(c.signal) == "KILL") {
                // At most the temporary file is left, never a short real name.
                ASSERT_LE(names.size(), 3u) << c.signal;
                for (const std::string& n : names)
                    EXPECT_TRUE(n == "BIG.DAT" || n == "SMALL" || n.rfind(".qez-", 0) == 0) << n;
            } else {
                EXPECT_EQ(names, (std::vector<std::string>{ "BIG.DAT", "SMALL" })) << c.signal;
            }
        }
    }
}

// A write that fails (a file-size limit, as a full disk) ends the run; the
// file that was being replaced keeps its old content, date and mode.
TEST(Breaks, FailedWriteWhileOverwritingKeepsTheOldFile)
{
    for (const std::string& module : { MODULE, MODULE_DOS5 }) {
        Scratch dir;
        const std::string oldData = bigData(5000);
        dir.write("T/BIG.DAT", oldData);
        chmod((dir / "T/BIG.DAT").c_str(), 0640);
        setFileDosTime(dir / "T/BIG.DAT", qez::dosDateTime(1990, 5, 6, 7, 8, 10));
        std::string installer = dir / "T/SETUP.EXE";
        makeInstaller(installer, archiveOf({ storedFile("BIG.DAT", bigData(300000)) }), module);
        RunOptions o;
        o.args = { "-yi" };
        o.fileSizeLimit = 200000;
        RunResult r = run(installer, o);
        EXPECT_EQ(r.out, golden(HEAD + "Extracting BIG.DAT, \nCan't write file!  Disk full?\n", installer));
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(dir.read("T/BIG.DAT"), oldData);
        struct stat st;
        ASSERT_EQ(stat((dir / "T/BIG.DAT").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(dosTimeOfFile(dir / "T/BIG.DAT"), qez::dosDateTime(1990, 5, 6, 7, 8, 10));
        EXPECT_EQ(targetNames(dir), (std::vector<std::string>{ "BIG.DAT" }));
    }
}

// An overwritten file keeps the mode it had; a new one gets the usual one.
TEST(Breaks, OverwrittenFilesKeepTheirMode)
{
    Scratch dir;
    dir.write("T/RUN.SH", "old");
    chmod((dir / "T/RUN.SH").c_str(), 0751);
    std::string installer = dir / "T/SETUP.EXE";
    makeInstaller(installer, archiveOf({ storedFile("RUN.SH", "new") }));
    RunResult r = run(installer, { "-yi" });
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(dir.read("T/RUN.SH"), "new");
    struct stat st;
    ASSERT_EQ(stat((dir / "T/RUN.SH").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0751u);
    EXPECT_EQ(dosTimeOfFile(dir / "T/RUN.SH"), DEFAULT_DATE);
}

// A break that comes as the temporary file of an overwrite is made, before
// anything is written to it, finds it all the same: nothing is left.
TEST(Breaks, ABreakAsTheTemporaryFileIsMadeLeavesNone)
{
    for (int signal : { SIGINT, SIGQUIT, SIGTERM, SIGHUP }) {
        Scratch dir;
        dir.write("T/BIG.DAT", "old");
        std::string installer = dir / "T/SETUP.EXE";
        makeInstaller(installer, archiveOf({ storedFile("BIG.DAT", bigData(100000)) }));
        RunOptions o;
        o.args = { "-y" };
        o.env = { "LD_PRELOAD=" CREATE_SHIM_PATH, "QEZ_SHIM_AT=1", "QEZ_SHIM_SIGNAL=" + std::to_string(signal) };
        RunResult r = run(installer, o);
        EXPECT_EQ(r.code, 1) << signal << " " << r.out;
        EXPECT_EQ(r.out, golden(HEAD + "\nBreak signaled!\n", installer)) << signal;
        EXPECT_EQ(dir.read("T/BIG.DAT"), "old") << signal;
        EXPECT_EQ(targetNames(dir), std::vector<std::string>{ "BIG.DAT" }) << signal;
    }
}

TEST(Breaks, NohupKeepsHangupIgnored)
{
    Scratch dir;
    signalInTheBigEntry(dir, "HUP");
    dir.write("T/.keep", "");
    std::string installer = dir / "T/SETUP.EXE";
    std::string data = bigData(400000);
    makeInstaller(installer, archiveOf({ storedFile("SMALL", "s"), storedFile("BIG.DAT", data) }));
    RunOptions o;
    o.args = { installer, "-yd" };
    o.cwd = dir / "T";
    o.env = { "PATH=" + dir.path() + "/bin:/usr/bin:/bin" };
    RunResult r = run("/usr/bin/nohup", o);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("Extracting BIG.DAT, OK   \n     2 file(s)\n"), std::string::npos) << r.out;
    EXPECT_EQ(dir.read("T/BIG.DAT"), data);

    // Without nohup the same hangup ends the run as a break.
    dir.write("bin/count", "0\n");
    o.args = { "-yd" };
    r = run(installer, o);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, golden(HEAD + "Extracting SMALL, OK   \nExtracting BIG.DAT, \nBreak signaled!\n", installer));
    EXPECT_EQ(dir.read("T/BIG.DAT"), data);  // the one of the first run
}

} // namespace
