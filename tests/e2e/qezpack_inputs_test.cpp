// What qezpack reads and where it writes: regular files and folders only,
// links that stay in the tree, exclusions and file lists, the output never
// packed into itself, and the same bytes from the same inputs.
#include "e2e/qezpack_support.h"
#include "support/sample_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sched.h>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace qeztest;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> storedNames(const std::string& installer)
{
    std::vector<std::string> names;
    for (const ListedEntry& e : verboseListing(installer))
        names.push_back(e.name);
    return names;
}

TEST(QezpackInputs, OnlyFilesAndFoldersOfTheTree)
{
    Scratch dir;
    dir.write("in/A.TXT", "a");
    dir.write("in/SUB/B.TXT", "b");
    dir.write("in/SUB/C.O", "object");
    dir.write("in/SUB/EMPTY/.keep", "");
    fs::remove(dir / "in/SUB/EMPTY/.keep");
    ASSERT_EQ(symlink("A.TXT", (dir / "in/LINK.TXT").c_str()), 0);
    ASSERT_EQ(symlink("/etc", (dir / "in/ETC").c_str()), 0);
    ASSERT_EQ(symlink("..", (dir / "in/SUB/UP").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "in/PIPE").c_str(), 0644), 0);

    Packed p = pack(dir, { "--host", "--dirs", "--exclude=*.O", "-C", "in", "SETUP", ".", "A.TXT" });
    ASSERT_EQ(p.code, 0) << p.err;
    EXPECT_EQ(storedNames(dir / "SETUP"),
              (std::vector<std::string>{ "A.TXT", "LINK.TXT", "SUB", "SUB\\B.TXT", "SUB\\EMPTY" }));
    for (const char* warning : { "in/ETC: skipped: a link to /etc, outside ", "in/PIPE: skipped: a FIFO\n",
                                 "in/SUB/UP: skipped: a link back into a folder being packed\n",
                                 "in/A.TXT: given twice, stored once\n" })
        EXPECT_NE(p.err.find(warning), std::string::npos) << warning << "\n" << p.err;
}

TEST(QezpackInputs, FileListsFromAFileAndStandardInput)
{
    Scratch dir;
    dir.write("A.TXT", "a");
    dir.write("B.TXT", "b");
    dir.write("C.TXT", "c");
    dir.write("LIST", "B.TXT\r\n\nC.TXT\n");
    RunOptions o;
    o.input = "A.TXT\n";
    Packed p = pack(dir, { "--host", "--files-from=-", "--files-from", "LIST", "SETUP" }, o);
    ASSERT_EQ(p.code, 0) << p.err;
    EXPECT_EQ(storedNames(dir / "SETUP"), (std::vector<std::string>{ "A.TXT", "B.TXT", "C.TXT" }));
}

// With --null the names of a list end in NUL, so a name may hold a line
// end.
TEST(QezpackInputs, FileListsOfNamesEndedByNul)
{
    Scratch dir;
    dir.write("A.TXT", "a");
    dir.write("SUB/B.TXT", "b");
    dir.write("new\nline.txt", "n");
    dir.write("LIST0", std::string("SUB/B.TXT\0new\nline.txt\0A.TXT", 30));
    Packed p = pack(dir, { "--host", "--null", "--dos-names", "--files-from=LIST0", "SETUP" });
    ASSERT_EQ(p.code, 0) << p.err;
    EXPECT_EQ(storedNames(dir / "SETUP"), (std::vector<std::string>{ "SUB\\B.TXT", "NEW_LI~1.TXT", "A.TXT" }));
}

// A second pack in the same folder does not take the first installer in,
// and replaces it; a file that is no archive is replaced only with --force.
TEST(QezpackInputs, TheOutputIsNeverPackedAndOnlyAnArchiveIsReplaced)
{
    Scratch dir;
    dir.write("A.TXT", "a");
    for (int round = 0; round < 2; round++) {
        Packed p = pack(dir, { "--host", "SETUP" });
        ASSERT_EQ(p.code, 0) << p.err;
        EXPECT_EQ(storedNames(dir / "SETUP"), std::vector<std::string>{ "A.TXT" });
    }
    dir.write("NOTES", "mine");
    Packed p = pack(dir, { "--force", "NOTES", "A.TXT" });
    ASSERT_EQ(p.code, 0) << p.err;
    EXPECT_NE(dir.read("NOTES"), "mine");
    Bytes bare = qez::readFile(dir / "NOTES");
    ASSERT_GE(bare.size(), 2u);
    EXPECT_EQ(bare[0], 0x60);  // a bare archive without a module
    EXPECT_EQ(bare[1], 0xEA);
    EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
}

// The same tree gives the same bytes: on one thread or many, in another
// folder, at another time; SOURCE_DATE_EPOCH sets the archive date and
// clamps newer entries to it.
TEST(QezpackInputs, SameInputsSameBytes)
{
    Scratch a, b;
    for (const Scratch* s : { &a, &b }) {
        Bytes text = wordText(200000, 3, { "the ", "window ", "is ", "also ", "the ", "output ", "buffer\n" });
        s->write("in/BIG.TXT", std::string(text.begin(), text.end()));
        Bytes noise = randomBytes(50000, 4);
        s->write("in/SUB/NOISE.BIN", std::string(noise.begin(), noise.end()));
        for (int i = 0; i < 40; i++)
            s->write("in/SUB/F" + std::to_string(i) + ".TXT", "file " + std::to_string(i) + "\n");
        setFileDosTime(*s / "in/BIG.TXT", qez::dosDateTime(1999, 6, 1, 12, 0, 0));
        setFileDosTime(*s / "in/SUB/NOISE.BIN", qez::dosDateTime(2010, 1, 2, 3, 4, 6));
        for (int i = 0; i < 40; i++)
            setFileDosTime(*s / ("in/SUB/F" + std::to_string(i) + ".TXT"), qez::dosDateTime(2001, 1, 1, 0, 0, 0));
    }
    ASSERT_EQ(pack(a, { "--host", "--jobs=1", "-C", "in", "SETUP" }).code, 0);
    ASSERT_EQ(pack(b, { "--host", "--jobs", "8", "-C", "in", "SETUP" }).code, 0);
    EXPECT_TRUE(qez::readFile(a / "SETUP") == qez::readFile(b / "SETUP")) << "differ across thread counts";
    RunResult l = run(a / "SETUP", { "-l" });
    EXPECT_NE(l.out.find("Archive date      : 2010-01-02 03:04:06\n"), std::string::npos) << l.out;

    RunOptions o;
    o.env.push_back("SOURCE_DATE_EPOCH=946684800");  // 2000-01-01 00:00:00 UTC
    for (const Scratch* s : { &a, &b })
        ASSERT_EQ(pack(*s, { "--host", "-C", "in", "SETUP2" }, o).code, 0);
    EXPECT_TRUE(qez::readFile(a / "SETUP2") == qez::readFile(b / "SETUP2"));
    l = run(a / "SETUP2", { "-l" });
    EXPECT_NE(l.out.find("Archive date      : 2000-01-01 00:00:00\n"), std::string::npos) << l.out;
    EXPECT_NE(l.out.find("99-06-01 12:00:00"), std::string::npos) << l.out;
    EXPECT_NE(l.out.find("NOISE.BIN         50000      50000 1.000 00-01-01 00:00:00"), std::string::npos)
        << l.out;
}

// One job packs on the calling thread and starts none, even for a file
// large enough to be cut among threads; by default there is one job per
// core the process may run on, not per core of the machine.
TEST(QezpackInputs, JobsFollowTheCoresThisProcessMayUse)
{
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    const int cores = CPU_COUNT(&allowed);
    Scratch dir;
    Bytes text = wordText(5 << 20, 7, { "one ", "job ", "per ", "core\n" });
    dir.write("big/BIG.TXT", std::string(text.begin(), text.end()));
    for (int i = 0; i < 40; i++)
        dir.write("small/F" + std::to_string(i) + ".TXT", "file " + std::to_string(i) + "\n");
    struct Case {
        std::string tree, jobs, cpus;
        int threads;
    } cases[] = {
        { "big", "--jobs=1", "", 0 },
        { "small", "--jobs=1", "", 0 },
        { "small", "", "1", 0 },
        { "small", "", "2", std::min(cores, 2) > 1 ? std::min(cores, 2) : 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tree + " " + c.jobs + " cpus " + c.cpus);
        RunOptions o;
        o.env = { std::string("LD_PRELOAD=") + THREAD_SHIM_PATH, "QEZ_SHIM_THREAD_COUNT=" + dir / "count" };
        if (!c.cpus.empty())
            o.env.push_back("QEZ_SHIM_CPUS=" + c.cpus);
        std::vector<std::string> args = { "--host", "--level=1", "--name=OUT", "-C", c.tree, "OUT" };
        if (!c.jobs.empty())
            args.insert(args.begin(), c.jobs);
        Packed p = pack(dir, args, o);
        ASSERT_EQ(p.code, 0) << p.err;
        Bytes count = qez::readFile(dir / "count");
        EXPECT_EQ(std::atoi(std::string(count.begin(), count.end()).c_str()), c.threads);
        ASSERT_EQ(pack(dir, { "--host", "--jobs=4", "--level=1", "--name=OUT", "-C", c.tree, "OUT4" }).code, 0);
        EXPECT_TRUE(qez::readFile(dir / "OUT") == qez::readFile(dir / "OUT4")) << "differ from four jobs";
    }
}

TEST(QezpackInputs, DatesBefore1980AreClampedAndReported)
{
    Scratch dir;
    dir.write("OLD.TXT", "old");
    struct timespec times[2] = { { 86400 * 365, 0 }, { 86400 * 365, 0 } };  // 1971
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "OLD.TXT").c_str(), times, 0), 0);
    Packed p = pack(dir, { "--host", "SETUP", "OLD.TXT" });
    ASSERT_EQ(p.code, 0) << p.err;
    EXPECT_NE(p.err.find("OLD.TXT: its date lies outside 1980 to 2107: stored as 1980-01-01 00:00:00"),
              std::string::npos) << p.err;
    EXPECT_NE(run(dir / "SETUP", { "-l" }).out.find("80-01-01 00:00:00"), std::string::npos);
}

// Big files go through in pieces; the stored data is the file.
TEST(QezpackInputs, AFileOfManyWindowsRoundTrips)
{
    Scratch dir;
    fs::create_directories(dir / "in");
    Bytes text = wordText(3 << 20, 11, { "Extracting ", "the ", "window ", "OK   ", "\r\n", "data " });
    qez::writeFile(dir / "in/LARGE.TXT", text);
    Packed p = pack(dir, { "--host", "--level=1", "-C", "in", "SETUP" });
    ASSERT_EQ(p.code, 0) << p.err;
    std::filesystem::create_directories(dir / "out");
    RunOptions o;
    o.args = { "-y" };
    o.cwd = dir / "out";
    EXPECT_EQ(run(dir / "SETUP", o).code, 0);
    EXPECT_TRUE(qez::readFile(dir / "out/LARGE.TXT") == text);
    EXPECT_LT(fs::file_size(dir / "SETUP"), text.size() / 2);
}

} // namespace
