// qezpack's choice of method per file: by default a file is compressed
// (method 1) unless that would not make it smaller, then it is stored; a
// method given on the command line applies to every file. The installers
// it makes pass the module's test.
#include "e2e/qezpack_support.h"
#include "support/sample_data.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sstream>

using namespace qeztest;

namespace {

std::string noise(size_t n)
{
    Bytes b = randomBytes(n, 5);
    return std::string(b.begin(), b.end());
}

std::string words(size_t n)
{
    std::string s;
    for (int i = 0; s.size() < n; i++)
        s += "line " + std::to_string(i % 97) + " of the installer's read-me text\r\n";
    return s;
}

struct Row {
    long original = -1, compressed = -1;
    std::string method;  // the M of the TPMG column, and the G if any
};

// Name -> sizes and method, from the module's normal listing.
std::map<std::string, Row> listing(const std::string& installer)
{
    RunResult r = run(installer, {"-l"});
    EXPECT_EQ(r.code, 0) << r.out;
    std::map<std::string, Row> rows;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string name, ratio, date, time, crc, attr, type, method, garble;
        Row row;
        if (f >> name >> row.original >> row.compressed >> ratio >> date >> time >> crc >> attr >> type >> method) {
            f >> garble;
            row.method = method + garble;
            rows[name] = row;
        }
    }
    return rows;
}

struct PackCase {
    const char* label;
    std::vector<std::string> options;
    std::vector<std::string> testArgs;
    std::map<std::string, std::string> methods;  // per file
};

TEST(Qezpack, MethodPerFileAndTheInstallerPasses)
{
    const PackCase cases[] = {
        {"default", {}, {"-t", "-y"}, {{"NOISE.BIN", "0"}, {"README.TXT", "1"}, {"EMPTY", "0"}}},
        {"method given", {"--method", "3"}, {"-t", "-y"}, {{"NOISE.BIN", "3"}, {"README.TXT", "3"}, {"EMPTY", "3"}}},
        {"fastest level", {"--level", "1"}, {"-t", "-y"}, {{"NOISE.BIN", "0"}, {"README.TXT", "1"}, {"EMPTY", "0"}}},
        {"garbled", {"--password", "Key"}, {"-t", "-y", "-gKey"},
         {{"NOISE.BIN", "0G"}, {"README.TXT", "1G"}, {"EMPTY", "0G"}}},
    };
    for (const PackCase& c : cases) {
        SCOPED_TRACE(c.label);
        Scratch dir;
        dir.write("in/NOISE.BIN", noise(3000));
        dir.write("in/README.TXT", words(20000));
        dir.write("in/EMPTY", "");
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--sfx", MODULE, "-C", dir / "in", dir / "SETUP",
                                 "NOISE.BIN", "README.TXT", "EMPTY"});
        RunResult packed = run(QEZPACK, args);
        ASSERT_EQ(packed.code, 0) << packed.out;

        std::map<std::string, Row> rows = listing(dir / "SETUP");
        for (const auto& [name, method] : c.methods) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(rows.count(name)) << "not listed";
            EXPECT_EQ(rows[name].method, method);
            if (method[0] == '0')
                EXPECT_EQ(rows[name].compressed, rows[name].original);
        }
        EXPECT_LT(rows["README.TXT"].compressed, 20000 / 10);

        RunResult tested = run(dir / "SETUP", c.testArgs);
        EXPECT_EQ(tested.code, 0) << tested.out;
        size_t oks = 0;
        for (size_t at = 0; (at = tested.out.find("OK   \n", at)) != std::string::npos; at++)
            oks++;
        EXPECT_EQ(oks, 3u) << tested.out;
    }
}

} // namespace

namespace {

using qeztest::Packed;
using qeztest::pack;

// --text stores 7-bit text with LF line ends, whatever ends the lines on
// the host; the module writes them in text mode (LF on the host, CR LF on
// DOS, which the DOSBox suite checks). A lone CR or a byte above 0x7F keeps
// a file binary, byte for byte.
TEST(QezpackText, TextIsStoredWithLfLineEnds)
{
    struct File {
        const char* name;
        std::string data, extracted;
        const char* type;  // the T of the listing
        long stored;       // original size as stored
    };
    const File files[] = {
        { "CRLF.TXT", "one\r\ntwo\r\n", "one\ntwo\n", "T", 8 },
        { "LF.TXT", "one\ntwo\n", "one\ntwo\n", "T", 8 },
        { "LONECR.TXT", "one\rtwo\r\n", "one\rtwo\r\n", "B", 9 },
        { "HIGH.TXT", "caf\xE9\r\n", "caf\xE9\r\n", "B", 6 },
    };
    Scratch dir;
    std::vector<std::string> args = { "--host", "--text", "SETUP" };
    for (const File& f : files) {
        dir.write(f.name, f.data);
        args.push_back(f.name);
    }
    Packed p = pack(dir, args);
    ASSERT_EQ(p.code, 0) << p.err;
    RunResult l = run(dir / "SETUP", { "-l" });
    std::filesystem::create_directories(dir / "out");
    RunOptions o;
    o.args = { "-y" };
    o.cwd = dir / "out";
    ASSERT_EQ(run(dir / "SETUP", o).code, 0);
    for (const File& f : files) {
        SCOPED_TRACE(f.name);
        std::istringstream in(l.out.substr(l.out.find(std::string("\n") + f.name + " ") + 1));
        std::string name, ratio, date, time, crc, attr, type;
        long original = 0, compressed = 0;
        in >> name >> original >> compressed >> ratio >> date >> time >> crc >> attr >> type;
        EXPECT_EQ(type, f.type);
        EXPECT_EQ(original, f.stored);
        EXPECT_EQ(dir.read(std::string("out/") + f.name), f.extracted);
    }
}

TEST(QezpackCommandLine, HelpVersionAndTheGnuForms)
{
    Scratch dir;
    Packed help = pack(dir, { "--help" });
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("Usage: qezpack [OPTION]... OUTPUT [PATH]...\n", 0), 0u) << help.out;
    for (const char* line : { "\n  -C, --directory=DIR ", "\n      --dos-names ", "\n      --long-names ",
                              "\n  -j, --jobs=N ", "\n      --name=NAME ", "\n      --null ", "\n      --dry-run ",
                              "\nExamples:\n", "\nReport bugs " })
        EXPECT_NE(help.out.find(line), std::string::npos) << line;
    for (const char* testOnly : { "--modifier", "--secured" })
        EXPECT_EQ(help.out.find(testOnly), std::string::npos) << testOnly;
    Packed all = pack(dir, { "--help-all" });
    EXPECT_EQ(all.code, 0);
    EXPECT_NE(all.out.find("\n      --modifier=N "), std::string::npos);
    Packed version = pack(dir, { "--version" });
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out.rfind("qezpack (QEZSFX) ", 0), 0u);
    EXPECT_NE(version.out.find("License: MIT"), std::string::npos);

    // --opt=value and --opt value are one; after "--" a name may begin with "-".
    dir.write("-DASH.TXT", "dash");
    Packed a = pack(dir, { "--comment=Hello\\nthere\\\\", "--level=5", "--name=X", "A", "--", "-DASH.TXT" });
    Packed b = pack(dir, { "--comment", "Hello\\nthere\\\\", "--level", "5", "--name", "X", "B", "--", "-DASH.TXT" });
    ASSERT_EQ(a.code, 0) << a.err;
    ASSERT_EQ(b.code, 0) << b.err;
    EXPECT_EQ(a.out, "");  // no progress line where standard output is no terminal
    EXPECT_TRUE(qez::readFile(dir / "A") == qez::readFile(dir / "B"));
    makeInstaller(dir / "SETUP", qez::readFile(dir / "A"));
    RunResult l = run(dir / "SETUP", { "-l" });
    EXPECT_NE(l.out.find("Hello\nthere\\\n"), std::string::npos) << l.out;  // a line break added at its end
    EXPECT_NE(l.out.find("-DASH.TXT"), std::string::npos) << l.out;
}

TEST(QezpackCommandLine, VerboseListsEachEntryAsStored)
{
    Scratch dir;
    dir.write("A.TXT", std::string(5000, 'a'));
    dir.write("B.BIN", "\x01");
    Packed p = pack(dir, { "--host", "-v", "--text", "SETUP", "A.TXT", "B.BIN" });
    ASSERT_EQ(p.code, 0) << p.err;
    EXPECT_NE(p.out.find("module: " + MODULE.substr(0, MODULE.rfind('/'))), std::string::npos) << p.out;
    EXPECT_NE(p.out.find("(Linux, ELF, "), std::string::npos) << p.out;
    EXPECT_NE(p.out.find("\nA.TXT                                5000"), std::string::npos) << p.out;
    EXPECT_NE(p.out.find("  compressed, text\n"), std::string::npos) << p.out;
    EXPECT_NE(p.out.find("\nB.BIN                                   1          1  stored\n"), std::string::npos)
        << p.out;
}

// --dos and --host find their module beside qezpack, one folder up (the
// build folder) or in the installed share folder, and say which.
TEST(QezpackCommandLine, TheModuleIsFoundWithoutAPath)
{
    Scratch dir;
    dir.write("A.TXT", "a");
    std::filesystem::create_directories(dir / "p/bin");
    std::filesystem::create_directories(dir / "p/share/qezsfx");
    std::filesystem::copy_file(QEZPACK, dir / "p/bin/qezpack");
    const std::string qezpack = dir / "p/bin/qezpack";
    struct Place {
        const char* path;
        const char* said;
    };
    for (const Place& at : { Place{ "p/share/qezsfx/qezsfx", "in the installed share folder" },
                             Place{ "p/qezsfx", "in the folder above qezpack" },
                             Place{ "p/bin/qezsfx", "beside qezpack" } }) {
        SCOPED_TRACE(at.path);
        std::filesystem::copy_file(MODULE, dir / at.path);
        RunOptions o;
        o.args = { "--host", "-v", "SETUP", "A.TXT" };
        o.cwd = dir.path();
        RunResult r = run(qezpack, o);
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_NE(r.out.find(std::string("Linux, ELF, ") + at.said + ")\n"), std::string::npos) << r.out;
    }
    for (const char* p : { "p/share/qezsfx/qezsfx", "p/qezsfx", "p/bin/qezsfx" })
        std::filesystem::remove(dir / p);
    RunOptions o;
    o.args = { "-c", "exec \"$0\" \"$@\" 2>&1", qezpack, "--dos", "NEW.EXE", "A.TXT" };
    o.cwd = dir.path();
    RunResult r = run("/bin/sh", o);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("--dos: the module QEZSFX.EXE is in none of " + dir.path() + "/p/bin/QEZSFX.EXE, " +
                         dir.path() + "/p/bin/../QEZSFX.EXE, " + dir.path() +
                         "/p/bin/../share/qezsfx/QEZSFX.EXE (name it with --sfx=MODULE)"),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(dir.exists("NEW.EXE"));
}

// Where /proc is not mounted (a chroot, a container), --dos and --host
// find their module from argv[0]: a path as it stands, a bare name through
// PATH, through a link to qezpack too. /proc is hidden by a mount namespace
// of its own, which needs root.
TEST(QezpackCommandLine, TheModuleIsFoundWithoutProc)
{
    if (std::system("unshare -m sh -c 'mount -t tmpfs none /proc' 2>/dev/null") != 0)
        GTEST_SKIP() << "no mount namespace here (unshare -m needs root) to hide /proc in";
    Scratch dir;
    dir.write("A.TXT", "a");
    std::filesystem::create_directories(dir / "p/bin");
    std::filesystem::create_directories(dir / "p/share/qezsfx");
    std::filesystem::create_directories(dir / "links");
    std::filesystem::copy_file(QEZPACK, dir / "p/bin/qezpack");
    std::filesystem::copy_file(MODULE, dir / "p/share/qezsfx/qezsfx");
    ASSERT_EQ(symlink((dir / "p/bin/qezpack").c_str(), (dir / "links/qezpack").c_str()), 0);
    std::vector<std::string> modules = { "--host" };
    if (!dosModule().empty()) {
        std::filesystem::copy_file(dosModule(), dir / "p/share/qezsfx/QEZSFX.EXE");
        modules.push_back("--dos");
    }
    struct Start {
        const char* path;     // PATH's first folder
        const char* command;  // argv[0]
    };
    for (const Start& start : { Start{ "p/bin", "qezpack" }, Start{ "links", "qezpack" }, Start{ "", "p/bin/qezpack" },
                                Start{ "", "links/qezpack" } })
        for (const std::string& module : modules) {
            SCOPED_TRACE(std::string(start.command) + " from PATH " + start.path + " " + module);
            std::string script = "mount -t tmpfs none /proc && [ ! -e /proc/self ] && PATH=\"$PWD/$0:$PATH\" && "
                                 "exec \"$1\" \"$2\" -v OUT.EXE A.TXT 2>&1";
            RunOptions o;
            o.args = { "-m", "sh", "-c", script, start.path, start.command, module };
            o.cwd = dir.path();
            RunResult r = run("/usr/bin/unshare", o);
            EXPECT_EQ(r.code, 0) << r.out;
            EXPECT_NE(r.out.find("module: " + dir.path() + "/p/share/qezsfx/" +
                                 (module == "--dos" ? "QEZSFX.EXE (DOS, MZ, " : "qezsfx (Linux, ELF, ") +
                                 "in the installed share folder)\n"),
                      std::string::npos)
                << r.out;
        }
}

TEST(QezpackCommandLine, TheLinuxModuleInAnExeIsWarnedAbout)
{
    Scratch dir;
    dir.write("A.TXT", "a");
    Packed p = pack(dir, { "--host", "SETUP.EXE", "A.TXT" });
    EXPECT_EQ(p.code, 0);
    EXPECT_NE(p.err.find("SETUP.EXE: the Linux module in a file named .EXE, which DOS cannot run"), std::string::npos)
        << p.err;
    if (!qeztest::dosModule().empty()) {
        Packed d = pack(dir, { "--dos", "-v", "SETUP2.EXE", "A.TXT" });
        EXPECT_EQ(d.code, 0) << d.err;
        EXPECT_EQ(d.err, "");
        EXPECT_NE(d.out.find("(DOS, MZ, in the folder above qezpack)\n"), std::string::npos) << d.out;
    }
}

// The stored entries of an installer as "NAME (KIND)": the TPMG column of
// the listing begins with the type letter.
std::vector<std::string> storedEntries(const std::string& installer, const std::string& command = "-v")
{
    std::vector<std::string> entries;
    for (const ListedEntry& e : verboseListing(installer, command)) {
        char type = e.figures[e.figures.size() - 4];
        entries.push_back(e.name + (type == 'D' ? " (folder)" : type == 'T' ? " (text)" : " (binary)"));
    }
    return entries;
}

// The lines of text behind "prefix" up to the first line without the
// two-blank indent.
std::vector<std::string> linesOf(const std::string& out, const std::string& prefix)
{
    std::vector<std::string> found;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0)
            found.push_back(line.substr(prefix.size()));
    return found;
}

// --dry-run shows what a real run then stores, ends as the real run ends,
// and writes nothing.
TEST(QezpackCommandLine, DryRunShowsWhatARealRunStores)
{
    struct Row {
        const char* label;
        std::vector<std::string> args;  // OUT is the output; the tree is in
        int code;
    };
    const Row rows[] = {
        { "text and binary", { "--text", "--dos-names", "-C", "in", "OUT" }, 0 },
        { "8.3 names made, folders too", { "--dos-names", "--dirs", "-C", "in", "OUT" }, 0 },
        { "long names", { "--long-names", "--text", "-C", "in", "OUT" }, 0 },
        { "a built-in line and a comment",
          { "--password=PW", "--command-line=-l -gPW", "--comment=Welcome\\n  to it", "--dos-names", "-C", "in",
            "OUT" },
          0 },
        { "a built-in line and a comment file with CR LF",
          { "--password=PW", "--command-line=-l -gPW", "--comment-file=DOSNOTE.TXT", "--dos-names", "-C", "in",
            "OUT" },
          0 },
        { "names refused", { "-C", "in", "OUT" }, 1 },
        { "a guard", { "--password=PW", "--command-line=-y", "--dos-names", "-C", "in", "OUT" }, 1 },
        { "an OUTPUT that is no archive", { "--dos-names", "-C", "in", "NOTES" }, 1 },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        Scratch dir;
        dir.write("in/README.TXT", "read me\r\n");
        dir.write("in/DOCS/DATA.BIN", std::string("\x01\x02\xFF", 3));
        dir.write("in/Long notes.txt", "notes\n");
        dir.write("NOTES", "the author's notes\n");
        dir.write("DOSNOTE.TXT", "Welcome\r\n  to it\r\n");
        std::vector<std::string> before = dir.tree();
        std::vector<std::string> args = r.args;
        args.insert(args.begin(), "--host");
        std::vector<std::string> dry = args;
        dry.insert(dry.begin(), "--dry-run");
        Packed plan = pack(dir, dry);
        EXPECT_EQ(dir.tree(), before) << "a dry run wrote something";
        Packed real = pack(dir, args);
        EXPECT_EQ(plan.code, r.code) << plan.err;
        EXPECT_EQ(real.code, r.code) << real.err;
        EXPECT_EQ(plan.err, real.err);
        if (r.code != 0 || real.code != 0)
            continue;
        EXPECT_EQ(plan.out.rfind("dry run: nothing is written\n", plan.out.find("dry run")), plan.out.find("dry run"));
        // As stored, and as a DOS with long names shows them.
        std::vector<std::string> shortForm, longForm;
        for (const std::string& e : linesOf(plan.out, "entry: ")) {
            size_t mark = e.find(", long name ");
            shortForm.push_back(e.substr(0, mark));
            longForm.push_back(mark == std::string::npos ? e
                                                         : e.substr(mark + 12) + e.substr(e.find(" ("), e.find(")") - e.find(" (") + 1));
        }
        EXPECT_EQ(shortForm, storedEntries(dir / "OUT", "-vj")) << plan.out;
        EXPECT_EQ(longForm, storedEntries(dir / "OUT")) << plan.out;
        if (std::find(r.args.begin(), r.args.end(), "--long-names") != r.args.end())
            EXPECT_NE(plan.out.find("entry: LONGNO~1.TXT (text), long name Long notes.txt\n"), std::string::npos)
                << plan.out;
        // What a person who runs it without arguments sees: the built-in
        // line taken, the comment from its second line on.
        RunResult bare = run(dir / "OUT", std::vector<std::string>{});
        std::vector<std::string> shown = linesOf(plan.out, "  ");
        std::string comment;
        for (const std::string& line : shown)
            comment += line + "\n";
        if (std::find(r.args.begin(), r.args.end(), "--command-line=-l -gPW") != r.args.end()) {
            EXPECT_NE(plan.out.find("\nrun without arguments: OUT -l -gPW\n"), std::string::npos) << plan.out;
            EXPECT_EQ(comment, "Welcome\n  to it\n");
            EXPECT_EQ(bare.code, 0) << bare.out;
            EXPECT_NE(bare.out.find("\n" + comment), std::string::npos) << bare.out;
            EXPECT_EQ(bare.out.find("))"), std::string::npos) << bare.out;
        } else {
            EXPECT_NE(plan.out.find("\nrun without arguments: no built-in command line\ncomment shown: none\n"),
                      std::string::npos) << plan.out;
        }
    }
}

// Runs qezpack in dir with a terminal as its standard output (standard
// error to /dev/null); answers what it printed there and its exit code.
std::pair<std::string, int> packOnATerminal(const Scratch& dir, const std::vector<std::string>& args)
{
    int terminal = -1;
    pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(null, 2) < 0 || chdir(dir.path().c_str()) != 0)
            _exit(126);
        std::vector<char*> argv = { const_cast<char*>(QEZPACK.c_str()) };
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(QEZPACK.c_str(), argv.data());
        _exit(127);
    }
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(terminal, buf, sizeof buf)) > 0;)  // EIO once the program has ended
        out.append(buf, (size_t)n);
    int status = 0;
    waitpid(pid, &status, 0);
    close(terminal);
    return { out, WIFEXITED(status) ? WEXITSTATUS(status) : -1 };
}

// On a terminal the progress line, once shown, ends at the full count.
TEST(QezpackCommandLine, TheProgressLineEndsAtTheFullCount)
{
    Scratch dir;
    std::filesystem::create_directories(dir / "in");
    for (int i = 0; i < 8; i++)
        qez::writeFile(dir / ("in/F" + std::to_string(i) + ".BIN"),
                       wordText(1 << 20, 20 + i, { "the ", "progress ", "line ", "ends", ".\n" }));
    auto [out, code] = packOnATerminal(dir, { "--jobs=1", "--level=9", "-C", "in", "OUT" });
    ASSERT_EQ(code, 0) << out;
    ASSERT_NE(out.find(" files, "), std::string::npos) << "no progress line: the pack took under half a second";
    std::string last = out.substr(out.rfind('\r', out.rfind(" files, ")) + 1);
    EXPECT_EQ(last.rfind("8 of 8 files, 8192 kB of 8192 kB, ", 0), 0u) << out;
    EXPECT_EQ(last.substr(last.size() - 2), "\r\n") << "the line is ended";
}

} // namespace
