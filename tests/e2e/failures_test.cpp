// Failures while an entry is written leave no partial file: a full disk (a
// file-size limit), a break or a signal in the middle of a large entry, and
// damaged data; a directory that cannot be written gives "Can't open %s".
#include "support/harness.h"
#include "support/sample_data.h"

#include <gtest/gtest.h>
#include <errno.h>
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

// A full disk, a reached quota or a failing device when the file written
// is given its name (or its temporary name, for one that replaces another)
// ends the run as a failed write does; so does a failed close, which some
// file systems use to tell of a write that did not reach the disk. The
// old file stays as it was, and nothing new is left under any name.
TEST(Failures, NamingAndClosingFailuresAreAFullDisk)
{
    struct Fault {
        const char* what;
        const char* variable;
        int error;
        bool temporary;
    };
    const Fault faults[] = { { "naming_ENOSPC", "QEZ_SHIM_NAMING_FAILS", ENOSPC, false },
                             { "naming_EDQUOT", "QEZ_SHIM_NAMING_FAILS", EDQUOT, false },
                             { "naming_EIO", "QEZ_SHIM_NAMING_FAILS", EIO, false },
                             { "temporary_naming_ENOSPC", "QEZ_SHIM_NAMING_FAILS", ENOSPC, true },
                             { "temporary_naming_EDQUOT", "QEZ_SHIM_NAMING_FAILS", EDQUOT, true },
                             { "close_EIO", "QEZ_SHIM_CLOSE_FAILS", EIO, false },
                             { "close_ENOSPC", "QEZ_SHIM_CLOSE_FAILS", ENOSPC, false } };
    for (const Fault& f : faults) {
        for (bool overwrite : { false, true }) {
            // Only a file that replaces another gets a temporary name.
            if (f.temporary && !overwrite)
                continue;
            Scratch dir;
            dir.write("SUB/.keep", "");
            if (overwrite)
                dir.write("SUB/A.TXT", "old");
            std::string installer = dir / "SETUP.EXE";
            makeInstaller(installer, archiveOf({ storedFile("SUB\\A.TXT", "new data"), storedFile("B.TXT", "b") }));
            RunOptions o;
            o.args = { "-yi" };
            o.env = { "LD_PRELOAD=" CREATE_SHIM_PATH, std::string(f.variable) + "=" + std::to_string(f.error) };
            if (f.temporary)
                o.env.push_back("QEZ_SHIM_NAMING_TEMPORARY=1");
            RunResult r = run(installer, o);
            std::string where = std::string(f.what) + (overwrite ? ", overwrite\n" : ", new file\n") + r.out;
            EXPECT_EQ(r.out, golden(HEAD + "Extracting SUB\\A.TXT, OK   \n\nCan't write file!  Disk full?\n", installer))
                << where;
            EXPECT_EQ(r.code, 1) << where;
            if (overwrite)
                EXPECT_EQ(dir.read("SUB/A.TXT"), "old") << where;
            else
                EXPECT_FALSE(dir.exists("SUB/A.TXT")) << where;
            EXPECT_FALSE(dir.exists("B.TXT")) << where;
            std::vector<std::string> tree = { "SETUP.EXE", "SUB", "SUB/.keep" };
            if (overwrite)
                tree.push_back("SUB/A.TXT");
            EXPECT_EQ(dir.tree(), tree) << where;
        }
    }
}

// Damaged data never replaces a good file: a file that the entry was to
// replace stays as it was (date included), while a new file stays with
// the data as decoded; both count as a data error.
TEST(Failures, DamagedDataKeepsTheFileItWasToReplace)
{
    Scratch dir;
    std::string installer = dir / "SETUP.EXE";
    qez::Entry old = storedFile("OLD.TXT", "damaged");
    old.header.fileCrc = 1;
    qez::Entry fresh = storedFile("NEW.TXT", "damaged too");
    fresh.header.fileCrc = 2;
    makeInstaller(installer, archiveOf({ old, fresh, storedFile("GOOD.TXT", "good") }));
    dir.write("OLD.TXT", "intact");
    const uint32_t OLD_DATE = qez::dosDateTime(1990, 1, 2, 3, 4, 6);
    setFileDosTime(dir / "OLD.TXT", OLD_DATE);
    RunResult r = run(installer, { "-yi" });
    EXPECT_EQ(r.out, golden(HEAD + "Extracting OLD.TXT, Data error!\nExtracting NEW.TXT, Data error!\n"
                                   "Extracting GOOD.TXT, OK   \n     3 file(s)\n\nFound     2 error(s)!\n",
                            installer));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(dir.read("OLD.TXT"), "intact");
    EXPECT_EQ(dosTimeOfFile(dir / "OLD.TXT"), OLD_DATE);
    EXPECT_EQ(dir.read("NEW.TXT"), "damaged too");
    EXPECT_EQ(dosTimeOfFile(dir / "NEW.TXT"), DEFAULT_DATE);
    EXPECT_EQ(dir.read("GOOD.TXT"), "good");
    EXPECT_EQ(dir.tree(), (std::vector<std::string>{ "GOOD.TXT", "NEW.TXT", "OLD.TXT", "SETUP.EXE" }));
}

// Few descriptors: the folders kept open follow the process's limit, and
// an open that finds none left gives kept ones back and tries again (the
// run that inherits 40 descriptors under a limit of 64 finds fewer than
// the limit let it count on). The files go to their folders in turn, so
// that no folder is written twice in a row.
TEST(Failures, FewDescriptorsStillExtractEverything)
{
    Scratch dir;
    std::string installer = dir / "SETUP.EXE";
    std::vector<qez::Entry> entries;
    for (int i = 0; i < 2000; i++) {
        char name[32];
        snprintf(name, sizeof name, "T\\D%03d\\F%04d.TXT", i % 300, i);
        entries.push_back(storedFile(name, std::to_string(i)));
    }
    makeInstaller(installer, archiveOf(entries));
    for (auto [limit, held] : { std::pair{ 16L, 0 }, std::pair{ 32L, 0 }, std::pair{ 64L, 40 } }) {
        std::string target = "OUT" + std::to_string(limit) + "/";
        RunOptions o;
        o.args = { "-yi", target };
        o.openFileLimit = limit;
        o.heldDescriptors = held;
        RunResult r = run(installer, o);
        EXPECT_EQ(r.code, 0) << limit << "\n" << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
        EXPECT_NE(r.out.find("  2000 file(s)\n"), std::string::npos) << limit;
        EXPECT_EQ(r.out.find("Can't"), std::string::npos) << limit;
        int present = 0;
        for (int i = 0; i < 2000; i++) {
            char name[48];
            snprintf(name, sizeof name, "T/D%03d/F%04d.TXT", i % 300, i);
            present += dir.exists(target + name) && dir.read(target + name) == std::to_string(i);
        }
        EXPECT_EQ(present, 2000) << limit;
    }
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
