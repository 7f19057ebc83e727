// The driver's entry run in this process as the module runs as a process:
// the same console text, exit code and files, one run after another, with
// a fatal end in between that must leave nothing behind for the next run.
#include "driver/driver.h"
#include "support/console_capture.h"
#include "support/harness.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

using namespace qeztest;

namespace {

struct Installer {
    std::string name;
    Bytes archive;
    std::vector<std::string> args;
};

struct Result {
    std::string out;
    int code = -1;
    std::vector<std::string> tree;
};

// The entry over installer's file in dir, the current directory being dir
// meanwhile, as a process run starts there.
Result runHere(const Scratch& dir, const Installer& installer, RunOutcome& outcome)
{
    std::vector<std::string> words = { installer.name };
    words.insert(words.end(), installer.args.begin(), installer.args.end());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    std::string path = dir / installer.name;
    char before[4096];
    if (!getcwd(before, sizeof before) || chdir(dir.path().c_str()) != 0)
        ADD_FAILURE() << "cannot change to " << dir.path();
    Result r;
    {
        ConsoleCapture console;
        r.code = runModule((int)words.size(), argv.data(), path.c_str(), &outcome);
        r.out = console.text();
    }
    if (chdir(before) != 0)
        ADD_FAILURE() << "cannot change back to " << before;
    r.tree = dir.tree();
    return r;
}

Result runAsProcess(const Scratch& dir, const Installer& installer)
{
    RunResult p = run(dir / installer.name, installer.args);
    return { p.out, p.code, dir.tree() };
}

Bytes cutShort(Bytes archive, size_t drop)
{
    archive.resize(archive.size() - drop);
    return archive;
}

// out with dir's path as "{DIR}": runs in two folders compare as one.
std::string inAnyFolder(std::string out, const Scratch& dir)
{
    for (size_t at; (at = out.find(dir.path())) != std::string::npos;)
        out.replace(at, dir.path().size(), "{DIR}");
    return out;
}

} // namespace

TEST(Entry, TwoRunsInOneProcessGiveWhatTwoProcessesGive)
{
    std::string big(40000, 'x');
    for (size_t i = 0; i < big.size(); i++)
        big[i] = (char)('a' + (i * 7 + i / 13) % 26);
    // The first ends in a fatal error in the middle of its second entry's
    // data (its partial output removed); the second runs cleanly after it.
    std::vector<Installer> installers = {
        { "CUT.EXE", cutShort(archiveOf({ storedFile("A.TXT", "first"), storedFile("BIG.DAT", big) }), 1000),
          { "-x", "-y" } },
        { "GOOD.EXE", archiveOf({ storedFile("ONE.TXT", "one"), directoryEntry("SUB"), storedFile("SUB\\TWO.TXT", "two") }, "A comment\n"),
          { "-x", "-y" } },
    };

    // Both installers in one process, one after the other, each in a
    // folder of its own.
    std::vector<RunOutcome> outcomes(installers.size());
    std::vector<std::unique_ptr<Scratch>> dirs;
    std::vector<Result> inProcess;
    for (size_t i = 0; i < installers.size(); i++) {
        dirs.emplace_back(new Scratch);
        makeInstaller(*dirs[i] / installers[i].name, installers[i].archive);
        inProcess.push_back(runHere(*dirs[i], installers[i], outcomes[i]));
    }
    for (size_t i = 0; i < installers.size(); i++) {
        SCOPED_TRACE(installers[i].name);
        Scratch dir;
        makeInstaller(dir / installers[i].name, installers[i].archive);
        Result process = runAsProcess(dir, installers[i]);
        EXPECT_EQ(inAnyFolder(inProcess[i].out, *dirs[i]), inAnyFolder(process.out, dir));
        EXPECT_EQ(inProcess[i].code, process.code);
        EXPECT_EQ(inProcess[i].tree, process.tree);
        EXPECT_EQ(outcomes[i].exitCode, process.code);
    }

    EXPECT_EQ(inProcess[0].code, 1);
    EXPECT_TRUE(outcomes[0].fatal);
    EXPECT_STREQ(outcomes[0].fatalMessage, MSG_CANT_READ);
    EXPECT_STREQ(outcomes[0].fatalText, MSG_CANT_READ);
    EXPECT_EQ(outcomes[0].filesProcessed, 1u);
    EXPECT_FALSE(dirs[0]->exists("BIG.DAT"));  // cut short: removed
    EXPECT_EQ(inProcess[1].code, 0);
    EXPECT_FALSE(outcomes[1].fatal);
    EXPECT_TRUE(outcomes[1].finished);
    EXPECT_EQ(outcomes[1].filesProcessed, 3u);
    EXPECT_EQ(outcomes[1].errors, 0);
    EXPECT_EQ(dirs[1]->read("SUB/TWO.TXT"), "two");
}

// What the entry answers of a run, for the ways a run ends: its own end,
// counted errors, a fatal error, the help, a bad switch, a No and a Quit
// from the caller's source. One installer: a plain entry, a scrambled one
// and one whose data does not match its CRC-32.
TEST(Entry, OutcomeTellsHowTheRunEnded)
{
    qez::Entry scrambled = storedFile("LOCKED.TXT", "secret");
    scrambled.header.flags |= HDR_GARBLED;
    scrambled.password = "pw";
    qez::Entry bad = storedFile("BAD.TXT", "good data");
    bad.raw = qez::Bytes{ 'b', 'a', 'd', ' ', 'd', 'a', 't', 'a', '!' };
    Scratch dir;
    std::string path = dir / "SETUP.EXE";
    makeInstaller(path, archiveOf({ storedFile("A.TXT", "a"), scrambled, bad }));

    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        int code;
        bool fatal, finished, help;
        uint32_t files;
        uint16_t errors, scrambled, unmatched;
        const char* message;
        char action;
    };
    const Row rows[] = {
        { "list", { "-l" }, "", 0, false, true, false, 3, 0, 0, 0, nullptr, 'L' },
        { "list, one spec matching nothing", { "-l", "A.TXT", "NONE.TXT" }, "", 0, false, true, false, 1, 0, 0, 1, nullptr, 'L' },
        { "test: a data error and a refusal", { "-t" }, "", 1, true, false, false, 2, 1, 1, 0, MSG_ERRORS_FOUND, 'T' },
        { "test with the password", { "-t", "-gpw" }, "", 1, true, false, false, 3, 1, 0, 0, MSG_ERRORS_FOUND, 'T' },
        { "test of the good entry", { "-t", "A.TXT" }, "", 0, false, true, false, 1, 0, 0, 0, nullptr, 'T' },
        { "password missing", { "-t", "-g" }, "", 1, true, false, false, 0, 0, 0, 0, MSG_PASSWORD_MISSING, 'T' },
        { "help", { "-?" }, "", 0, false, false, true, 0, 0, 0, 0, nullptr, 0 },
        { "bad switch", { "-#" }, "", 1, false, false, false, 0, 0, 0, 0, nullptr, 0 },
        // Ended before any entry: the spec has selected none.
        { "No to the question", { "-x", "A.TXT" }, "n\n", 1, false, false, false, 0, 0, 0, 1, nullptr, 'E' },
        { "Quit to the question", { "-x", "A.TXT" }, "q\n", 1, false, false, false, 0, 0, 0, 1, nullptr, 'E' },
        { "no answer at all", { "-x", "A.TXT" }, "", 1, false, false, false, 0, 0, 0, 1, nullptr, 'E' },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> words = { "SETUP.EXE" };
        words.insert(words.end(), row.args.begin(), row.args.end());
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        RunOutcome o;
        ConsoleCapture console(row.input);
        int code = runModule((int)words.size(), argv.data(), path.c_str(), &o);
        EXPECT_EQ(code, row.code) << console.text();
        EXPECT_EQ(o.exitCode, row.code);
        EXPECT_EQ(o.fatal, row.fatal);
        EXPECT_EQ(o.finished, row.finished);
        EXPECT_EQ(o.helpShown, row.help);
        EXPECT_EQ(o.filesProcessed, row.files);
        EXPECT_EQ(o.errors, row.errors);
        EXPECT_EQ(o.skippedScrambled, row.scrambled);
        EXPECT_EQ(o.unmatchedSpecs, row.unmatched);
        EXPECT_EQ(o.action, row.action);
        if (row.message) {
            EXPECT_STREQ(o.fatalMessage, row.message);
            // The message as printed closes the console text.
            EXPECT_NE(console.text().find(std::string("\n") + o.fatalText + "\n"), std::string::npos);
        } else {
            EXPECT_EQ(o.fatalMessage, nullptr);
            EXPECT_STREQ(o.fatalText, "");
        }
    }
    EXPECT_EQ(dir.tree(), std::vector<std::string>{ "SETUP.EXE" });   // nothing extracted
}

// The caller's console: it survives the entry's reset, switch * silences
// it for the rest of the run, and answers come only from its source.
TEST(Entry, CallersConsoleHoldsAcrossTheRunAndSwitchStarSilencesIt)
{
    Scratch dir;
    std::string path = dir / "SETUP.EXE";
    makeInstaller(path, archiveOf({ storedFile("A.TXT", "a") }, "c\n"));
    auto runWith = [&](std::vector<std::string> words, const std::string& input, std::string& out) {
        words.insert(words.begin(), "SETUP.EXE");
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        ConsoleCapture console(input);
        int code = runModule((int)words.size(), argv.data(), path.c_str(), nullptr);
        out = console.text();
        return code;
    };
    std::string out;
    EXPECT_EQ(runWith({ "-yd*", "-l" }, "", out), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(runWith({ "-wd*", "-l" }, "", out), 0);   // without Y, * is cleared
    EXPECT_NE(out.find("A.TXT"), std::string::npos);
    // The question is answered from the source: "y" tests after it.
    EXPECT_EQ(runWith({ "-b", "-t" }, "\n", out), 0);
    EXPECT_NE(out.find("Enter the install directory (blank = current): "), std::string::npos);
    EXPECT_NE(out.find("Testing A.TXT"), std::string::npos);
}
