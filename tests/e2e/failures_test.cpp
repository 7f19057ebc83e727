// Failures while an entry is written leave no partial file: a full disk (a
// file-size limit), a break or a signal in the middle of a large entry, and
// damaged data; a directory that cannot be written gives "Can't open %s".
#include "support/harness.h"
#include "support/sample_data.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace qeztest;

namespace {

const std::string HEAD = "{HEAD}" + DEFAULT_DATE_LINE;

std::string bigData(size_t n) { return patternData(n, 31, 11); }

TEST(Failures, DiskFullLeavesNoPartialFile)
{
    for (uint8_t type : { qez::FT_BINARY, qez::FT_TEXT }) {
        Scratch dir;
        std::string installer = dir / "SETUP.EXE";
        qez::Entry e = storedFile("BIG.DAT", type == qez::FT_TEXT ? std::string(200000, 'x') : bigData(200000));
        e.header.fileType = type;
        makeInstaller(installer, archiveOf({ storedFile("SMALL", "s"), e }));
        RunOptions o;
        o.args = { "-yi" };
        o.fileSizeLimit = 100000;
        RunResult r = run(installer, o);
        EXPECT_EQ(r.out, golden(HEAD + "Extracting SMALL, OK   \nExtracting BIG.DAT, \nCan't write file!  Disk full?\n",
                                installer));
        EXPECT_EQ(r.code, 1);
        EXPECT_FALSE(dir.exists("BIG.DAT"));
        EXPECT_EQ(dir.read("SMALL"), "s");
    }
}

// The display program runs at every block of a large entry; on its third
// call it signals the module, which is then in the middle of the entry.
TEST(Failures, SignalInTheMiddleOfAnEntryLeavesNoPartialFile)
{
    for (int sig : { 2, 15, 13 }) {  // SIGINT, SIGTERM, SIGPIPE
        Scratch dir;
        std::string installer = dir / "SETUP.EXE";
        dir.write("bin/QEZ$DISP.EXE",
                  "#!/bin/sh\n"
                  "n=$(cat \"$(dirname \"$0\")/count\" 2>/dev/null || echo 0)\n"
                  "n=$((n + 1)); echo $n > \"$(dirname \"$0\")/count\"\n"
                  "[ \"$n\" = 3 ] && kill -" + std::to_string(sig) + " $PPID\n"
                  "exit 0\n");
        chmod((dir / "bin/QEZ$DISP.EXE").c_str(), 0755);
        makeInstaller(installer, archiveOf({ storedFile("BIG.DAT", bigData(300000)) }));
        RunOptions o;
        o.args = { "-yd" };
        o.env = { "PATH=" + dir.path() + "/bin:/usr/bin:/bin" };
        RunResult r = run(installer, o);
        EXPECT_EQ(r.out, golden(HEAD + "Extracting BIG.DAT, \nBreak signaled!\n", installer)) << sig;
        EXPECT_EQ(r.code, 1);
        EXPECT_FALSE(dir.exists("BIG.DAT")) << sig;
    }
}

TEST(Failures, DamagedDataLeavesNoPartialFile)
{
    Scratch dir;
    std::string installer = dir / "SETUP.EXE";
    // The archive ends inside the stored data of the second chunk.
    qez::Bytes a = archiveOf({ storedFile("BIG.DAT", bigData(60000)) });
    a.resize(a.size() - 20000);
    makeInstaller(installer, a);
    RunResult r = run(installer, { "-yi" });
    EXPECT_EQ(r.out, golden(HEAD + "Extracting BIG.DAT, \nCan't read file!  Damaged file?\n", installer));
    EXPECT_EQ(r.code, 1);
    EXPECT_FALSE(dir.exists("BIG.DAT"));

    // A compressed entry whose first block sends a length code of one
    // length, 0: lengths all 0 under a non-zero count are a bad table.
    qez::Entry bad = storedFile("BAD.DAT", "x");
    bad.header.method = 5;
    bad.raw = qez::Bytes{ 0x00, 0x01, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00 };
    makeInstaller(installer, archiveOf({ bad }));
    r = run(installer, { "-yi" });
    EXPECT_EQ(r.out, golden(HEAD + "Extracting BAD.DAT, \nBad file data\n", installer));
    EXPECT_FALSE(dir.exists("BAD.DAT"));
}

TEST(Failures, ReadOnlyDirectoryCannotBeOpened)
{
    Scratch dir;
    dir.openToEveryone();
    dir.write("RO/.keep", "");
    chmod((dir / "RO").c_str(), 0555);
    std::string installer = dir / "SETUP.EXE";
    makeInstaller(installer, archiveOf({ storedFile("A.TXT", "a") }));
    RunOptions o;
    o.args = { "-yi", "RO/" };
    o.unprivileged = true;
    RunResult r = run(installer, o);
    EXPECT_EQ(r.out, golden(HEAD + "Can't open RO/A.TXT\nSkipped A.TXT\n     0 file(s)\n\nFound     1 error(s)!\n",
                            installer));
    EXPECT_EQ(r.code, 1);
    EXPECT_FALSE(dir.exists("RO/A.TXT"));
}

TEST(Failures, DirectoryEntryInAReadOnlyDirectoryIsNotProcessed)
{
    Scratch dir;
    dir.openToEveryone();
    dir.write("RO/.keep", "");
    chmod((dir / "RO").c_str(), 0555);
    std::string installer = dir / "SETUP.EXE";
    makeInstaller(installer, archiveOf({ directoryEntry("SUB"), storedFile("A.TXT", "a") }));
    RunOptions o;
    o.args = { "-yi", "RO/" };
    o.unprivileged = true;
    RunResult r = run(installer, o);
    EXPECT_EQ(r.out, golden(HEAD + "Can't make directory RO/SUB\nSkipped SUB\n"
                                   "Can't open RO/A.TXT\nSkipped A.TXT\n     0 file(s)\n\nFound     2 error(s)!\n",
                            installer));
    EXPECT_EQ(r.code, 1);
    EXPECT_FALSE(dir.exists("RO/SUB"));
}

} // namespace
