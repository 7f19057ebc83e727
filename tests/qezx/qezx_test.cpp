// qezx runs the module's core over a file it is given: a DOS installer, a
// host installer or a bare archive. Whatever the kind, its output, exit code
// and files must be those of the host module run as the installer itself
// (qezx's own layer on top is tested in qezx_layer_test.cpp).
#include "support/harness.h"
#include "support/recipes.h"
#include "streams.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

using namespace qeztest;
namespace fs = std::filesystem;

namespace {

const std::string QEZX = QEZX_PATH;
const std::string DOS_MODULE = QEZSFX_EXE_PATH;

enum class Kind { Dos, Host, Bare };

const char* kindName(Kind k)
{
    return k == Kind::Dos ? "dos" : k == Kind::Host ? "host" : "bare";
}

// The file qezx is given: the archive behind the DOS module, behind the
// host module, or on its own.
void writeFileOfKind(Kind kind, const std::string& path, const Bytes& archive)
{
    if (kind == Kind::Bare)
        qez::writeFile(path, archive);
    else
        makeInstaller(path, archive, kind == Kind::Dos ? DOS_MODULE : MODULE);
}

qez::Entry compressed(const std::string& name, const std::string& data)
{
    qez::Entry e = storedFile(name, data);
    e.header.method = 1;
    return e;
}

Bytes sample()
{
    std::string prose;
    for (int i = 0; prose.size() < 40000; i++)
        prose += "entry " + std::to_string(i % 97) + " of the window\n";
    return archiveOf({ storedFile("README.TXT", "hello\n"), compressed("DOCS\\GUIDE.TXT", prose),
                       directoryEntry("EMPTY") },
                     "Sample installer\n");
}

// Names that point out of the target: refused, nothing written outside.
Bytes hostilePaths()
{
    return archiveOf({ storedFile("..\\OUT.TXT", "x"), storedFile("\\ABS.TXT", "x"),
                       storedFile("SUB\\..\\..\\UP.TXT", "x"), storedFile("OK.TXT", "fine") });
}

// Data that fails its CRC.
Bytes dataError()
{
    qez::Entry e = storedFile("BAD.TXT", "original");
    e.header.fileCrc = 0x12345678;
    return archiveOf({ e, storedFile("GOOD.TXT", "good") });
}

struct Row {
    const char* label;
    Bytes (*archive)();
    std::vector<std::string> args;
    std::string input;
    int bareCode = -1;   // qezx's exit code for the bare kind, when not the module's
};

const Row ROWS[] = {
    { "list", sample, { "-l" }, "" },
    { "verbose", sample, { "-v" }, "" },
    { "test", sample, { "-t" }, "" },
    { "extract", sample, { "-x", "-y", "target/" }, "" },
    { "extract_asked", sample, { "target/" }, "y\n" },
    { "only_some", sample, { "-e", "-y", "target/", "*.TXT" }, "" },
    { "hostile_paths", hostilePaths, { "-x", "-y", "target/" }, "" },
    { "data_error", dataError, { "-x", "-y", "target/" }, "" },
    { "truncated", recipes::truncatedHeader, { "-l" }, "" },
    { "bad_header_crc", recipes::badFileHeaderCrc, { "-t" }, "" },
    { "no_archive", recipes::noArchive, { "-l" }, "", 3 },
};

struct Outcome {
    std::string out;
    int code;
    std::vector<std::string> tree;
    std::map<std::string, std::string> files;
};

// Runs program with args in a fresh folder holding the file at path;
// answers the output with path made "{PATH}" and the folder's contents.
Outcome runIn(const Scratch& dir, const std::string& program, const std::vector<std::string>& args,
              const std::string& input, const std::string& path)
{
    RunOptions o;
    o.args = args;
    o.input = input;
    o.cwd = dir.path();
    RunResult r = run(program, o);
    Outcome out{ r.out, r.code, dir.tree(), {} };
    for (size_t pos = 0; (pos = out.out.find(path, pos)) != std::string::npos;)
        out.out.replace(pos, path.size(), "{PATH}");
    for (const auto& rel : out.tree)
        if (fs::is_regular_file(dir / rel))
            out.files[rel] = dir.read(rel);
    return out;
}

class Reader : public ::testing::TestWithParam<std::tuple<Kind, size_t>> {};

TEST_P(Reader, GivesTheModulesOwnOutputCodeAndFiles)
{
    auto [kind, index] = GetParam();
    const Row& row = ROWS[index];
    if (kind == Kind::Dos && !fs::exists(DOS_MODULE))
        GTEST_SKIP() << "no DOS build (QEZSFX.EXE) here";
    Bytes archive = row.archive();

    // The module as the installer: the host module with the archive behind it.
    Scratch ownDir;
    std::string installer = ownDir / "SETUP.EXE";
    makeInstaller(installer, archive);
    // qezx's standard output is no terminal here: it shows no percent
    // indicator, as switch i.
    std::vector<std::string> ownArgs = row.args;
    ownArgs.push_back("-i");
    Outcome own = runIn(ownDir, installer, ownArgs, row.input, installer);

    Scratch readDir;
    std::string file = readDir / "SETUP.EXE";
    writeFileOfKind(kind, file, archive);
    Bytes before = qez::readFile(file);
    std::vector<std::string> args = { file };
    args.insert(args.end(), row.args.begin(), row.args.end());
    Outcome read = runIn(readDir, QEZX, args, row.input, file);

    EXPECT_EQ(read.out, own.out);
    // An archive missing from a file that carries no module is foreign.
    EXPECT_EQ(read.code, kind == Kind::Bare && row.bareCode >= 0 ? row.bareCode : own.code);
    EXPECT_EQ(read.tree, own.tree);
    own.files.erase("SETUP.EXE");
    read.files.erase("SETUP.EXE");
    EXPECT_EQ(read.files, own.files);
    EXPECT_EQ(qez::readFile(file), before) << "the file read was changed";
    // Nothing outside the folder: the scratch folders' parent is shared, so
    // look for the names the hostile row aims at.
    EXPECT_FALSE(fs::exists(fs::path(readDir.path()).parent_path() / "OUT.TXT"));
    EXPECT_FALSE(fs::exists(fs::path(readDir.path()).parent_path() / "UP.TXT"));
}

INSTANTIATE_TEST_SUITE_P(
    AllKinds, Reader,
    ::testing::Combine(::testing::Values(Kind::Dos, Kind::Host, Kind::Bare),
                       ::testing::Range<size_t>(0, std::size(ROWS))),
    [](const auto& info) {
        return std::string(kindName(std::get<0>(info.param))) + "_" +
               ROWS[std::get<1>(info.param)].label;
    });

// The texts qezx prints before it hands over.
Streams qezx(const std::vector<std::string>& args, const std::string& cwd = "")
{
    return runStreams(QEZX, args, cwd);
}

TEST(QezxCommandLine, HelpVersionAndUsageErrors)
{
    Streams help = qezx({ "--help" });
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("Usage: qezx [OPTION]... FILE ", 0), 0u) << help.out;

    Streams version = qezx({ "--version" });
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out.rfind("qezx (QEZSFX) ", 0), 0u) << version.out;
    EXPECT_NE(version.out.find("License: MIT"), std::string::npos) << version.out;

    struct Usage {
        std::vector<std::string> args;
        std::string err;
    };
    const Usage usages[] = {
        { {}, "qezx: missing FILE\n" },
        { { "--" }, "qezx: missing FILE\n" },
        { { "-l", "SETUP.EXE" }, "qezx: unrecognized option '-l' (FILE comes first)\n" },
        { { "--help", "SETUP.EXE" }, "qezx: unrecognized option '--help' (FILE comes first)\n" },
    };
    for (const auto& u : usages) {
        Streams s = qezx(u.args);
        EXPECT_EQ(s.code, 2) << u.err;
        EXPECT_EQ(s.out, "") << u.err;
        EXPECT_EQ(s.err, u.err + "Try 'qezx --help' for more information.\n");
    }
}

TEST(QezxCommandLine, FileThatCannotBeReadIsReportedBeforeTheModuleRuns)
{
    Scratch dir;
    fs::create_directory(dir / "folder");
    std::string longName(600, 'a');
    struct Bad {
        std::string file, err;
    };
    const Bad bads[] = {
        { "nosuch.exe", "qezx: nosuch.exe: No such file or directory\n" },
        { "folder", "qezx: folder: not a regular file\n" },
        { longName, "qezx: " + longName.substr(0, 40) + "...: name longer than 511 characters\n" },
    };
    for (const auto& b : bads) {
        Streams s = qezx({ b.file, "-l" }, dir.path());
        EXPECT_EQ(s.code, 1) << b.err;
        EXPECT_EQ(s.out, "") << b.err;
        EXPECT_EQ(s.err, b.err);
    }
}

TEST(QezxCommandLine, DoubleDashLetsFileBeginWithADash)
{
    Scratch dir;
    qez::writeFile(dir / "-odd.qez", recipes::twoFiles());
    Streams s = qezx({ "--", "-odd.qez", "-t" }, dir.path());
    EXPECT_EQ(s.code, 0) << s.out << s.err;
    EXPECT_NE(s.out.find("Processing archive: -odd.qez\n"), std::string::npos) << s.out;
    EXPECT_NE(s.out.find("     2 file(s)\n"), std::string::npos) << s.out;
}

// The display program of switch D is never run, not even one that the
// archive has just put into the current folder. The module itself runs it:
// the same archive shows that the program would have been found.
TEST(QezxSafety, NeverRunsTheDisplayProgram)
{
    const std::string display = "#!/bin/sh\necho ran >>\"$(dirname \"$0\")/RAN.LOG\"\n";
    qez::Entry program = storedFile("QEZ$DISP.EXE", display);
    program.header.fileMode = 0x20;
    Bytes archive = archiveOf({ program, storedFile("DATA.TXT", "data") }, "))-xyd\n");

    Scratch ownDir;
    makeInstaller(ownDir / "SETUP.EXE", archive);
    ownDir.write("QEZ$DISP.EXE", display);
    fs::permissions(ownDir / "QEZ$DISP.EXE", fs::perms::owner_all);
    RunResult own = run(ownDir / "SETUP.EXE", std::vector<std::string>{ "-x", "-y", "-d", "-o" });
    ASSERT_EQ(own.code, 0) << own.out;
    ASSERT_TRUE(ownDir.exists("RAN.LOG")) << "the module did not run its display program";

    Scratch dir;
    qez::writeFile(dir / "SETUP.QEZ", archive);
    dir.write("QEZ$DISP.EXE", display);
    fs::permissions(dir / "QEZ$DISP.EXE", fs::perms::owner_all);
    const std::string file = dir / "SETUP.QEZ";
    for (const auto& args : { std::vector<std::string>{ "--built-in", file },
                              std::vector<std::string>{ file, "-x", "-y", "-d", "-o" },
                              std::vector<std::string>{ file, "-t", "-d" } }) {
        RunOptions o;
        o.args = args;
        o.cwd = dir.path();
        o.env = { "PATH=" + dir.path() + ":/usr/bin:/bin" };
        RunResult r = run(QEZX, o);
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_FALSE(dir.exists("RAN.LOG")) << "qezx ran a display program";
    }
    EXPECT_EQ(dir.read("DATA.TXT"), "data");
}

// The file being read is never a target, whatever name leads to it.
TEST(QezxSafety, FileBeingReadIsNeverATarget)
{
    for (Kind kind : { Kind::Host, Kind::Bare }) {
        Scratch dir;
        Bytes archive = archiveOf({ storedFile("SETUP.EXE", "replaced"),
                                    storedFile("OTHER.TXT", "other") });
        writeFileOfKind(kind, dir / "SETUP.EXE", archive);
        fs::create_symlink(dir / "SETUP.EXE", dir / "ALIAS.EXE");
        Bytes before = qez::readFile(dir / "SETUP.EXE");
        for (const char* name : { "SETUP.EXE", "ALIAS.EXE" }) {
            RunOptions o;
            o.args = { name, "-e", "-y", "-o" };
            o.cwd = dir.path();
            RunResult r = run(QEZX, o);
            EXPECT_EQ(r.code, 1) << kindName(kind) << " " << name << "\n" << r.out;
            EXPECT_NE(r.out.find("Can't open "), std::string::npos) << r.out;
            EXPECT_EQ(qez::readFile(dir / "SETUP.EXE"), before) << kindName(kind) << " " << name;
            EXPECT_EQ(dir.read("OTHER.TXT"), "other");
        }
    }
}

} // namespace

namespace {

// The reader writes on Linux, where links are: none that is already in the
// target is followed, whatever it points to.
TEST(QezxSafety, FollowsNoLinkInTheTarget)
{
    Scratch outside;
    outside.write("KEPT.TXT", "outside\n");
    Scratch dir;
    qez::writeFile(dir / "SETUP.QEZ",
                   archiveOf({ storedFile("NEW.TXT", "new"), storedFile("KEPT.TXT", "replaced"),
                               storedFile("SUB\\IN.TXT", "in") }));
    fs::create_directory(dir / "target");
    fs::create_symlink(outside / "NEW.TXT", dir / "target/NEW.TXT");     // dangling
    fs::create_symlink(outside / "KEPT.TXT", dir / "target/KEPT.TXT");   // to a file
    fs::create_directory_symlink(outside.path(), dir / "target/SUB");    // on the path
    RunOptions o;
    o.args = { dir / "SETUP.QEZ", "-x", "-y", "-o", "target/" };
    o.cwd = dir.path();
    RunResult r = run(QEZX, o);
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_EQ(outside.tree(), std::vector<std::string>{ "KEPT.TXT" }) << r.out;
    EXPECT_EQ(outside.read("KEPT.TXT"), "outside\n");
    EXPECT_TRUE(fs::is_symlink(dir / "target/KEPT.TXT"));
}

} // namespace
