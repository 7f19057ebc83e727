// Hostile stored names: nothing is written outside the target directory in
// force, no device is opened, and the running installer is never a target.
#include "support/harness.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace qeztest;

namespace {

// Builds installers around one or two crafted entries, runs them, and checks what they print,
// return and leave on disk. HostilePaths sends a table of stored names through one test body, each
// name once per module, while the HostilePathsE tests each set up a single situation of their own.
// In all of them the archive goes into a Scratch directory before the run, and golden() completes
// the expected text for that installer.
const std::string HEAD = "{HEAD}" + DEFAULT_DATE_LINE;

struct HostileCase {
    const char* name;      // stored name
    bool slashPaths;       // HDR_SLASH_PATHS and a UNIX host
    const char* written;   // where it lands below OUT, or nullptr when refused
};

// GoogleTest picks this up by the argument type to show the parameter of a failing case; without
// it the struct would appear as raw bytes.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostilePaths : public ::testing::TestWithParam<HostileCase> {};

// OUT lies beside WORK, so a name that climbs one level out of the target would land in the
// Scratch root, where tree() sees it.
TEST_P(HostilePaths, RefusedOrContained)
{
    const HostileCase& c = GetParam();
    for (const std::string& module : { MODULE, MODULE_DOS5 }) {
        Scratch dir;
        dir.write("OUT/.keep", "");
        dir.write("WORK/.keep", "");
        std::string installer = dir / "WORK/SETUP.EXE";
        qez::Entry e = storedFile(c.name, "payload");
        // Host and flag are set together, so that '/' counts as a directory separator in the
        // stored name; the other cases keep what storedFile() sets.
        if (c.slashPaths) {
            e.header.hostOs = qez::HOST_UNIX;
            e.header.flags = qez::HDR_SLASH_PATHS;
        }
        makeInstaller(installer, archiveOf({ e }), module);
        // Taken after makeInstaller, so the installer and both .keep files belong to the baseline
        // and a later difference comes from the run alone.
        std::vector<std::string> before = dir.tree();
        RunOptions o;
        o.args = { "-yi", "../OUT/" };
        RunResult r = run(installer, o);

        // Messages show the separators as backslashes: ../EVIL.TXT is stored with a slash but
        // expected in the output as ..\EVIL.TXT.
        std::string stored = c.name;
        if (c.slashPaths)
            for (char& ch : stored)
                if (ch == '/')
                    ch = '\\';
        std::vector<std::string> after = dir.tree();
        if (c.written) {
            EXPECT_EQ(r.code, 0) << r.out;
            EXPECT_EQ(dir.read(std::string("OUT/") + c.written), "payload") << r.out;
        } else {
            // The first mention of a name is filled up to 12 characters, the second is not. CON
            // gets nine blanks, ..\EVIL.TXT one, and a name of 12 or more characters none.
            std::string padded = stored;
            if (padded.size() < 12)
                padded.resize(12, ' ');
            EXPECT_EQ(r.out, golden(HEAD + padded + " has an unsafe path, Skipped " + stored +
                                        "\n     0 file(s)\n\nFound     1 error(s)!\n",
                                    installer));
            EXPECT_EQ(r.code, 1);
            EXPECT_EQ(after, before);
        }
        // Nothing appears anywhere but below OUT.
        for (const std::string& p : after)
            if (std::find(before.begin(), before.end(), p) == before.end())
                EXPECT_EQ(p.rfind("OUT", 0), 0u) << p;
    }
}

// The refused names come first: climbs, also with extra dots, blanks or a drive in front, then
// device names in any letter case, with an extension or as a directory. The rest must be written:
// drives, roots and single dots are dropped, while COM10 and ..A.TXT merely resemble refused
// names.
INSTANTIATE_TEST_SUITE_P(Names, HostilePaths, ::testing::Values(
    HostileCase{ "..\\EVIL.TXT", false, nullptr },
    HostileCase{ "../EVIL.TXT", true, nullptr },
    HostileCase{ "A\\..\\..\\EVIL.TXT", false, nullptr },
    HostileCase{ "...\\EVIL.TXT", false, nullptr },
    HostileCase{ "A\\....\\EVIL.TXT", false, nullptr },
    HostileCase{ ".. \\EVIL.TXT", false, nullptr },   // DOS and Windows 95 drop trailing blanks
    HostileCase{ "A\\. . \\EVIL.TXT", false, nullptr },
    HostileCase{ "C:..\\EVIL.TXT", false, nullptr },
    HostileCase{ "C:\\D:..\\EVIL.TXT", false, nullptr },
    HostileCase{ "A:..", false, nullptr },
    HostileCase{ "CON", false, nullptr },
    HostileCase{ "nul.txt", false, nullptr },
    HostileCase{ "SUB\\Com1.log", false, nullptr },
    HostileCase{ "AUX\\X.TXT", false, nullptr },
    HostileCase{ "lpt9", false, nullptr },
    HostileCase{ "CLOCK$", false, nullptr },
    HostileCase{ "Con .txt", false, nullptr },
    HostileCase{ "SUB\\PRN  \\X.TXT", false, nullptr },
    HostileCase{ "C:\\ABS.TXT", false, "ABS.TXT" },
    HostileCase{ "\\ROOT.TXT", false, "ROOT.TXT" },
    HostileCase{ "//\\\\TWICE.TXT", false, "TWICE.TXT" },
    HostileCase{ "/etc/QEZ.TXT", true, "etc/QEZ.TXT" },
    HostileCase{ "A\\.\\DOT.TXT", false, "A/DOT.TXT" },
    HostileCase{ "COM10.TXT", false, "COM10.TXT" },
    HostileCase{ "..A.TXT", false, "..A.TXT" }));

TEST(HostilePathsE, StoredBasePositionOfOtherHostsCannotClimb)
{
    // Another host may store a base position at the start of a path that
    // climbs; command E writes only what follows the last separator.
    Scratch dir;
    std::string installer = dir / "SETUP.EXE";
    ASSERT_EQ(mkdir((dir / "T").c_str(), 0755), 0);
    qez::Entry e = storedFile("../EVIL.TXT", "payload");
    e.header.hostOs = qez::HOST_UNIX;
    e.header.flags = qez::HDR_SLASH_PATHS;
    // Position 0 claims that the base name starts at the very beginning, which would make the
    // climbing ../ part of it.
    e.header.entryNamePos = 0;
    makeInstaller(installer, archiveOf({ e }));
    RunOptions o;
    o.args = { "-yie" };
    // Running inside T gives a climb somewhere to go: it would put EVIL.TXT next to SETUP.EXE, and
    // the comparison of the whole tree would show it.
    o.cwd = dir / "T";
    RunResult r = run(installer, o);
    EXPECT_EQ(r.out, golden(HEAD + "Extracting ..\\EVIL.TXT  to EVIL.TXT, OK   \n     1 file(s)\n",
                            installer));
    EXPECT_EQ(dir.tree(), std::vector<std::string>({ "SETUP.EXE", "T", "T/EVIL.TXT" }));
}

TEST(HostilePathsE, TheRunningInstallerIsNeverATarget)
{
    Scratch dir;
    std::string installer = dir / "SETUP.EXE";
    // The stored name differs from SETUP.EXE in letter case, so the match must ignore case. The
    // second entry shows that the run goes on after the refusal.
    makeInstaller(installer, archiveOf({ storedFile("setup.exe", "overwritten!"),
                                         storedFile("A.TXT", "a") }));
    qez::Bytes before = qez::readFile(installer);
    RunResult r = run(installer, { "-yio" });
    EXPECT_EQ(r.out, golden(HEAD + "Can't open setup.exe\nSkipped setup.exe\nExtracting A.TXT, OK   \n"
                                   "     1 file(s)\n\nFound     1 error(s)!\n",
                            installer));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(qez::readFile(installer), before);
}

TEST(HostilePathsE, PathTooLongIsRefused)
{
    Scratch dir;
    std::string installer = dir / "SETUP.EXE";
    // The stored name has 250 + 1 + 240 = 491 characters and the target adds 31, 522 in all. Each
    // part stays below the 255 bytes Linux allows for one name, so the length of the whole path is
    // what counts.
    std::string name = std::string(250, 'N') + "\\" + std::string(240, 'M');
    makeInstaller(installer, archiveOf({ storedFile(name, "x") }));
    std::string target = std::string(30, 'T') + "\\";
    RunResult r = run(installer, { "-yi", target });
    EXPECT_EQ(r.out, golden(HEAD + name + " has a path too long, Skipped " + name +
                                "\n     0 file(s)\n\nFound     1 error(s)!\n",
                            installer));
    EXPECT_EQ(r.code, 1);
}

TEST(HostilePathsE, DevicesAndFifosAreNotOpened)
{
    // A name that resolves to something other than a regular file cannot be
    // opened as one: DOS opens no directory as a file.
    Scratch dir;
    std::string installer = dir / "SETUP.EXE";
    // Opening a FIFO for writing normally blocks until a reader comes, so an installer that tried
    // it would hang here instead of failing.
    ASSERT_EQ(mkfifo((dir / "PIPE").c_str(), 0666), 0);
    dir.write("ADIR/x", "");
    makeInstaller(installer, archiveOf({ storedFile("PIPE", "x"), storedFile("ADIR", "y") }));
    RunResult r = run(installer, { "-yio" });
    EXPECT_EQ(r.out, golden(HEAD + "Can't open PIPE\nSkipped PIPE\nCan't open ADIR\nSkipped ADIR\n"
                                   "     0 file(s)\n\nFound     2 error(s)!\n",
                            installer));
}

} // namespace
