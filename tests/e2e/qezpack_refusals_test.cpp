// What qezpack refuses: each bad input ends with its message on standard
// error, exit code 1 (2 for a usage error), and no output file, temporary
// or final, left behind.
#include "e2e/qezpack_support.h"
#include "support/sample_data.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <csignal>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace qeztest;
namespace fs = std::filesystem;

namespace {

std::string bytesOf(const std::string& path)
{
    Bytes b = qez::readFile(path);
    return std::string(b.begin(), b.end());
}

// A DOS program with the module's banner whose MZ header claims two pages
// more than the file holds: the module skips past the archive behind it.
std::string moduleClaimingTooMuch()
{
    std::string m = bytesOf(dosModule());
    unsigned pages = (unsigned char)m[4] | (unsigned char)m[5] << 8;
    pages += 2;
    m[4] = (char)(pages & 0xFF);
    m[5] = (char)(pages >> 8);
    return m;
}

struct Refusal {
    const char* label;
    std::function<void(const Scratch&)> setup;
    std::vector<std::string> args;  // OUT is the output in every row
    int code;
    std::string message;            // found in standard error
};

TEST(QezpackRefuses, BadInputsWithTheirMessages)
{
    const std::string longLine(81, 'y');
    const Refusal rows[] = {
        { "a Linux program that is no module", {}, { "--sfx=/bin/true", "OUT", "A.TXT" }, 1,
          "/bin/true: not a QEZSFX module: a Linux (ELF) program without the module's banner" },
        { "a text file as module", {}, { "--sfx", "A.TXT", "OUT", "A.TXT" }, 1,
          "A.TXT: not a QEZSFX module: neither a DOS (MZ) nor a Linux (ELF) program" },
        { "a DOS program that is no module",
          [](const Scratch& d) { d.write("OTHER.EXE", std::string("MZ\x20\x00\x01\x00", 6) + std::string(26, '\0')); },
          { "--sfx", "OTHER.EXE", "OUT", "A.TXT" }, 1,
          "OTHER.EXE: not a QEZSFX module: a DOS (MZ) program without the module's banner" },
        { "an installer as module",
          [](const Scratch& d) {
              makeInstaller(d / "SETUP.EXE", archiveOf({ storedFile("X", "x") }));
          },
          { "--sfx", "SETUP.EXE", "OUT", "A.TXT" }, 1, "bytes appended (an installer?)" },
        { "a comment over 2,047 bytes", {}, { "--comment", std::string(2047, 'c'), "OUT", "A.TXT" }, 1,
          "the archive comment has 2048 bytes; the module shows at most 2047" },
        { "a built-in command line over 80 characters", {}, { "--command-line", longLine, "OUT", "A.TXT" }, 1,
          "--command-line: the built-in command line has 81 characters; the module takes at most 80" },
        { "a built-in command line with a line break", {}, { "--command-line", "-y\n-x", "OUT", "A.TXT" }, 1,
          "no line break" },
        { "a comment whose first line is a long built-in command line", {},
          { "--comment", "))" + longLine + "\\nText", "OUT", "A.TXT" }, 1,
          "the built-in command line, has 81 characters; the module takes at most 80" },
        { "names DOS cannot take",
          [](const Scratch& d) {
              for (const char* n : { "in/lower.txt", "in/has blank.txt", "in/LONGNAME12.TXT", "in/A.B.C",
                                     "in/A+B.TXT", "in/X=Y", "in/[X]", "in/H\xE9.TXT", "in/CON", "in/COM1.TXT",
                                     "in/NUL.DAT", "in/...", "in/sub/NINECHARS.TXT" })
                  d.write(n, "x");
          },
          { "-C", "in", "OUT" }, 1,
          "names that the module cannot extract as they are:\n"
          "  ...: a name of dots only\n"
          "  A+B.TXT: has the character '+'\n"
          "  A.B.C: has more than one dot\n"
          "  COM1.TXT: names a DOS device\n"
          "  CON: names a DOS device\n"
          "  H\xE9.TXT: has the byte 0xE9\n"
          "  LONGNAME12.TXT: is longer than 8.3\n"
          "  NUL.DAT: names a DOS device\n"
          "  X=Y: has the character '='\n"
          "  [X]: has the character '['\n"
          "  has blank.txt: has a blank\n"
          "  sub/NINECHARS.TXT: is longer than 8.3\n"
          "(--dos-names" },
        { "a name the Linux module cannot take", [](const Scratch& d) { d.write("in/has blank.txt", "x"); },
          { "--host", "-C", "in", "OUT" }, 1,
          "names that the Linux module cannot extract as they are:\n  has blank.txt: has a blank\n" },
        { "two names equal but for case",
          [](const Scratch& d) { d.write("in/README.TXT", "1"); d.write("in/readme.txt", "2"); },
          { "-C", "in", "OUT" }, 1,
          "README.TXT and readme.txt: the same name to DOS, which ignores case" },
        { "a path too deep for DOS",
          [](const Scratch& d) { d.write("in/AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF/GGGGGGGG/H.TXT", "x"); },
          { "-C", "in", "OUT" }, 1, "is longer than 64 characters" },
        { "an existing file that is no archive",
          [](const Scratch& d) { d.write("OUT", "the author's own notes\n"); },
          { "OUT", "A.TXT" }, 1, "OUT: exists and is no QEZ archive or installer; not replaced (--force replaces it)" },
        { "a file that cannot be read", {}, { "OUT", "MISSING.TXT" }, 1,
          "MISSING.TXT: cannot read: No such file or directory" },
        { "only a FIFO", [](const Scratch& d) { ASSERT_EQ(mkfifo((d / "PIPE").c_str(), 0644), 0); },
          { "OUT", "PIPE" }, 1, "PIPE: skipped: a FIFO\nqezpack: nothing to pack" },
        { "a file of 2 GiB",
          [](const Scratch& d) {
              d.write("BIG.DAT", "");
              ASSERT_EQ(truncate((d / "BIG.DAT").c_str(), 1LL << 31), 0);
          },
          { "OUT", "BIG.DAT" }, 1, "2147483648 bytes; the module takes files of at most 2,147,483,647 bytes" },
        { "SOURCE_DATE_EPOCH that is no number", {}, { "OUT", "A.TXT" }, 1,
          "SOURCE_DATE_EPOCH: 'soon' is not a number of seconds" },
        { "a module the written installer cannot be found behind",
          [](const Scratch& d) { d.write("BAD.EXE", moduleClaimingTooMuch()); },
          { "--sfx", "BAD.EXE", "OUT", "A.TXT" }, 1,
          "OUT: the module's test of the written installer failed; nothing kept:\n" },
        { "a method that is no number", {}, { "--method", "abc", "OUT", "A.TXT" }, 2,
          "--method: 'abc' is not a number from 0 to 3\nTry 'qezpack --help' for more information." },
        { "a method with a tail", {}, { "--method=1x", "OUT", "A.TXT" }, 2, "--method: '1x' is not a number" },
        { "a method the module does not decode", {}, { "--method=4", "OUT", "A.TXT" }, 2,
          "--method: '4' is not a number from 0 to 3" },
        { "a level out of range", {}, { "--level=11", "OUT", "A.TXT" }, 2, "--level: '11' is not a number from 1 to 10" },
        { "an unknown option", {}, { "--store", "OUT", "A.TXT" }, 2, "unrecognized option '--store'" },
        { "two modules", {}, { "--dos", "--host", "OUT", "A.TXT" }, 2, "give one of them" },
        { "no output", {}, {}, 2, "no OUTPUT given" },
    };
    for (const Refusal& r : rows) {
        SCOPED_TRACE(r.label);
        if (std::string(r.label).find("cannot be found behind") != std::string::npos && dosModule().empty())
            continue;  // no DOS build here
        Scratch dir;
        dir.write("A.TXT", "a file\n");
        if (r.setup)
            r.setup(dir);
        std::string before = dir.exists("OUT") ? dir.read("OUT") : "";
        RunOptions o;
        if (std::string(r.label).rfind("SOURCE_DATE_EPOCH", 0) == 0)
            o.env.push_back("SOURCE_DATE_EPOCH=soon");
        Packed p = pack(dir, r.args, o);
        EXPECT_EQ(p.code, r.code) << p.err;
        EXPECT_NE(p.err.find(r.message), std::string::npos) << p.err;
        if (before.empty())
            EXPECT_FALSE(dir.exists("OUT"));
        else
            EXPECT_EQ(dir.read("OUT"), before);
        EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
    }
}

// An installer that a person who just runs it would find doing nothing is
// refused, with the way out in the message; a DOS installer that DOS
// cannot start is warned about.
TEST(QezpackRefuses, InstallersThatWouldDoNothing)
{
    struct Row {
        const char* label;
        std::vector<std::string> args;  // OUT is the output, A.TXT the input
        int code;
        std::string message;            // in standard error; "" for none at all
    };
    const Row rows[] = {
        { "a password and a built-in line without -g", { "--password=SESAME", "--command-line=-m C:\\GAME\\" }, 1,
          "qezpack: --command-line has no password switch: run without arguments, the installer skips every file "
          "as encrypted; put -gSESAME into it, or leave the built-in command line out and have the user type "
          "-gPASSWORD\n" },
        { "a password and a built-in line from the comment", { "--password=SESAME", "--comment=))-y\\nWelcome" }, 1,
          "qezpack: the comment's built-in command line has no password switch" },
        { "a built-in -g of another password", { "--password=SESAME", "--command-line=-ym -gOTHER C:\\GAME\\" }, 1,
          "qezpack: --command-line: its -gOTHER is not the password of --password" },
        { "a built-in -g of the password", { "--password=SESAME", "--command-line=-ym -gSESAME C:\\GAME\\" }, 0,
          "qezpack: warning: --command-line: its -gSESAME is shown by every listing of the installer (the comment's "
          "first line), so that anyone who has the installer has the password\n" },
        { "a password without a built-in line", { "--password=SESAME" }, 0, "" },
        { "a built-in line of blanks with a password", { "--password=SESAME", "--command-line=  " }, 0, "" },
        { "a target directory without its backslash", { "--command-line=-m C:\\APP" }, 1,
          "qezpack: --command-line: C:\\APP is taken as a file to extract, not as the target directory, and "
          "selects none; a target directory ends in a backslash: C:\\APP\\\n" },
        { "a rooted folder without its backslash", { "--command-line=-y \\APP" }, 1,
          "a target directory ends in a backslash: \\APP\\\n" },
        { "a second directory after the target", { "--command-line=-y C:\\APP\\ D:\\" }, 1,
          "qezpack: --command-line: D:\\ is taken as a file to extract and selects none" },
        { "a target directory with its backslash", { "--command-line=-m C:\\APP\\" }, 0, "" },
        { "a file spec", { "--command-line=-y *.TXT" }, 0, "" },
        { "a slash as the switch character", { "--command-line=/y /m C:/APP/" }, 0, "" },
        { "a file spec that selects nothing", { "--command-line=-m C:\\GAME\\ NOPE.TXT" }, 1,
          "qezpack: --command-line: the file spec NOPE.TXT selects no entry of the installer, so it extracts "
          "nothing; name stored files (wildcards * and ?), or leave it out\n" },
        { "a wildcard that selects nothing", { "--command-line=*.XYZ" }, 1, "the file spec *.XYZ selects no entry" },
        { "a spec after one that selects", { "--command-line=-y A.TXT B.TXT" }, 1,
          "the file spec B.TXT selects no entry" },
        { "a spec in the comment's line", { "--comment=))-y NOPE.TXT\\nHello" }, 1,
          "qezpack: the comment's built-in command line: the file spec NOPE.TXT selects no entry" },
        { "a spec with a folder the entry lacks", { "--command-line=DOCS\\A.TXT" }, 1,
          "the file spec DOCS\\A.TXT selects no entry" },
        { "switch P and a spec of every folder", { "--command-line=-p *.TXT" }, 0, "" },
        { "a spec in lower case", { "--command-line=-y a.txt" }, 0, "" },
        { "a spec with wildcards", { "--command-line=-y ?.T*" }, 0, "" },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        Scratch dir;
        dir.write("A.TXT", "a file\n");
        std::vector<std::string> args = r.args;
        args.insert(args.end(), { "OUT", "A.TXT" });
        Packed p = pack(dir, args);
        EXPECT_EQ(p.code, r.code) << p.err;
        if (r.message.empty())
            EXPECT_EQ(p.err, "");
        else
            EXPECT_NE(p.err.find(r.message), std::string::npos) << p.err;
        EXPECT_EQ(dir.exists("OUT"), r.code == 0);
        EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
    }
}

// The installer's name on the DOS disk: a DOS installer ends in .EXE or
// .COM and is 8.3 (the advice is a name DOS holds); a bare archive or the
// Linux module named as a DOS program is warned about too.
TEST(QezpackRefuses, AnOutputNameDosCannotStartIsWarnedAbout)
{
    if (dosModule().empty())
        GTEST_SKIP() << "no DOS build here";
    struct Row {
        std::vector<std::string> args;  // before OUTPUT
        const char* output;
        std::string warning;            // all of standard error
    };
    const Row rows[] = {
        { { "--dos" }, "setup", "qezpack: warning: setup: a DOS installer whose name does not end in .EXE or .COM, "
                                "which DOS cannot start; name it setup.EXE\n" },
        { { "--sfx", dosModule() }, "INSTALL.BAT", "qezpack: warning: INSTALL.BAT: a DOS installer whose name does "
                                                   "not end in .EXE or .COM, which DOS cannot start; name it INSTALL.EXE\n" },
        { { "--dos" }, "SETUP.COM.EXE", "qezpack: warning: SETUP.COM.EXE: a DOS installer whose name plain DOS cannot "
                                        "hold (has more than one dot); name it SETUP.EXE\n" },
        { { "--dos" }, "VERYLONGNAME.EXE", "qezpack: warning: VERYLONGNAME.EXE: a DOS installer whose name plain DOS "
                                           "cannot hold (is longer than 8.3); name it VERYLONG.EXE\n" },
        { { "--dos", "--name=VERYLONGNAME.EXE" }, "tmp.exe",
          "qezpack: warning: --name=VERYLONGNAME.EXE: a DOS installer whose name plain DOS cannot hold" },
        { {}, "SETUP.EXE", "qezpack: warning: SETUP.EXE: a bare archive named .EXE, which DOS would run as a "
                           "program (it hangs); --dos puts the DOS module in front\n" },
        { {}, "SETUP.COM", "a bare archive named .COM" },
        { { "--host" }, "SETUP.EXE", "qezpack: warning: SETUP.EXE: the Linux module in a file named .EXE, which DOS "
                                     "cannot run (--dos makes a DOS installer)\n" },
        { { "--dos" }, "setup.exe", "" },
        { { "--dos" }, "SETUP.COM", "" },
        { { "--dos", "--name=SETUP.EXE" }, "setup.tmp", "" },
        { {}, "DATA.QEZ", "" },
        { { "--host" }, "setup", "" },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.output);
        Scratch dir;
        dir.write("A.TXT", "a");
        std::vector<std::string> args = r.args;
        args.insert(args.end(), { r.output, "A.TXT" });
        Packed p = pack(dir, args);
        EXPECT_EQ(p.code, 0) << p.err;
        if (r.warning.empty() || r.warning.back() == '\n')
            EXPECT_EQ(p.err, r.warning);
        else
            EXPECT_NE(p.err.find(r.warning), std::string::npos) << p.err;
        EXPECT_TRUE(dir.exists(r.output));
    }
}

// Names reach the terminal with their control bytes escaped as ls -b
// shows them: in refusals, warnings, notes and "cannot read".
TEST(QezpackRefuses, NamesInMessagesHaveTheirControlBytesEscaped)
{
    struct Row {
        const char* label;
        std::function<void(const Scratch&)> setup;
        std::vector<std::string> args;
        int code;
        std::string shownText;  // in standard output or standard error
    };
    const Row rows[] = {
        { "a refused name with an escape sequence",
          [](const Scratch& d) { d.write("in/CTL\x01\x1b[31m.TXT", "x"); }, { "-C", "in", "OUT" }, 1,
          "\n  CTL\\001\\033[31m.TXT: has the byte 0x01\n" },
        { "a refused name with a line break", [](const Scratch& d) { d.write("in/LINE\nBREAK", "x"); },
          { "-C", "in", "OUT" }, 1, "\n  LINE\\nBREAK: has the byte 0x0A\n" },
        { "a skipped FIFO with a tab",
          [](const Scratch& d) {
              d.write("in/A.TXT", "a");
              ASSERT_EQ(mkfifo((d / "in/P\tIPE").c_str(), 0644), 0);
          },
          { "-C", "in", "OUT" }, 0, "in/P\\tIPE: skipped: a FIFO\n" },
        { "a mapped name with a bell and a backslash",
          [](const Scratch& d) { d.write("in/be\\ll\a.txt", "x"); }, { "--dos-names", "-C", "in", "OUT" }, 0,
          "mapped: be\\\\ll\\a.txt -> BE_LL_~1.TXT\n" },
        { "a missing file", {}, { "OUT", "GONE\x1b]0;title\x07" }, 1,
          "GONE\\033]0;title\\a: cannot read: No such file or directory\n" },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        Scratch dir;
        if (r.setup)
            r.setup(dir);
        Packed p = pack(dir, r.args);
        EXPECT_EQ(p.code, r.code) << p.err;
        std::string all = p.out + p.err;
        EXPECT_NE(all.find(r.shownText), std::string::npos) << all;
        for (char c : all)
            EXPECT_TRUE(((unsigned char)c >= 0x20 && c != 0x7F) || c == '\n') << "byte " << (int)c << " in\n" << all;
        EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
    }
}

// The hint after refused names says what helps: for names equal but for
// case a rename or --exclude, for the others --dos-names.
TEST(QezpackRefuses, TheHintAfterRefusedNamesNamesWhatHelps)
{
    const std::string caseHint = "\n(DOS ignores case: rename one of each pair, or leave one out with --exclude)";
    const std::string namesHint = "\n(--dos-names gives them 8.3 names";
    struct Row {
        std::vector<std::string> files;
        bool forCase, forNames;
    };
    for (const Row& r : { Row{ { "in/README.TXT", "in/readme.txt" }, true, false },
                          Row{ { "in/long name.txt" }, false, true },
                          Row{ { "in/A.TXT", "in/a.txt", "in/long name.txt" }, true, true } }) {
        SCOPED_TRACE(r.files.back());
        Scratch dir;
        for (const std::string& f : r.files)
            dir.write(f, f);
        Packed p = pack(dir, { "-C", "in", "OUT" });
        EXPECT_EQ(p.code, 1);
        EXPECT_EQ(p.err.find(caseHint) != std::string::npos, r.forCase) << p.err;
        EXPECT_EQ(p.err.find(namesHint) != std::string::npos, r.forNames) << p.err;
    }
}

// A comment from a file is held to the comment's rules: a NUL would end it
// early on DOS.
TEST(QezpackRefuses, ACommentFileWithANulByte)
{
    Scratch dir;
    dir.write("A.TXT", "a");
    dir.write("COMMENT.TXT", std::string("Welcome\0hidden\n", 15));
    Packed p = pack(dir, { "--comment-file=COMMENT.TXT", "OUT", "A.TXT" });
    EXPECT_EQ(p.code, 1);
    EXPECT_EQ(p.err, "qezpack: the archive comment has a NUL byte, where the module would end it\n");
    EXPECT_FALSE(dir.exists("OUT"));
    EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
}

// A write that fails half-way (here a file size limit) leaves no installer,
// not even a truncated one.
TEST(QezpackRefuses, AFailedWriteLeavesNothing)
{
    Scratch dir;
    Bytes data = randomBytes(300000, 9);
    qez::writeFile(dir / "NOISE.BIN", data);
    RunOptions o;
    o.fileSizeLimit = 200000;
    Packed p = pack(dir, { "--host", "SETUP", "NOISE.BIN" }, o);
    EXPECT_EQ(p.code, 1);
    EXPECT_NE(p.err.find("SETUP: cannot write: File too large"), std::string::npos) << p.err;
    EXPECT_FALSE(dir.exists("SETUP"));
    EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
}

// --no-verify keeps what the test would have refused.
TEST(QezpackRefuses, NoVerifyKeepsWhatTheTestRefuses)
{
    if (dosModule().empty())
        GTEST_SKIP() << "no DOS build here";
    Scratch dir;
    dir.write("A.TXT", "a");
    dir.write("BAD.EXE", moduleClaimingTooMuch());
    Packed p = pack(dir, { "--no-verify", "--sfx=BAD.EXE", "OUT", "A.TXT" });
    EXPECT_EQ(p.code, 0) << p.err;
    EXPECT_TRUE(dir.exists("OUT"));
}

// A pack ended by a signal removes its temporary file; a signal that was
// ignored when qezpack started stays ignored, and the pack goes on.
TEST(QezpackRefuses, SignalsLeaveNothing)
{
    struct Row {
        int signal;
        const char* shell;  // run before qezpack is started
        int code;           // qezpack's exit code
    };
    const Row rows[] = {
        { SIGINT, "", 128 + SIGINT },   { SIGTERM, "", 128 + SIGTERM }, { SIGHUP, "", 128 + SIGHUP },
        { SIGQUIT, "", 128 + SIGQUIT }, { SIGPIPE, "", 128 + SIGPIPE }, { SIGINT, "trap '' INT;", 0 },
        { SIGHUP, "trap '' HUP;", 0 },
    };
    // Text, which level 9 takes a while over (bytes compressed already go
    // through quickly at every level).
    Bytes text = wordText(4 << 20, 3, { "signals ", "leave ", "nothing ", "behind", ".\n" });
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(strsignal(r.signal)) + " " + r.shell);
        Scratch dir;
        qez::writeFile(dir / "NOISE.BIN", text);
        RunOptions o;
        o.signalAfterMs = 300;
        o.signalNumber = r.signal;
        Packed p = pack(dir, { "--jobs=1", "--level=9", "OUT", "NOISE.BIN" }, o, r.shell);
        EXPECT_EQ(p.code, r.code) << p.err;
        EXPECT_EQ(dir.exists("OUT"), r.code == 0);
        EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
    }
}

} // namespace
