// Links already in the target: none is ever followed, a link counts as
// present, and nothing outside the target changes (content, date, mode).
// Names with control bytes are not created. Both host builds.
#include "support/harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using namespace qeztest;
namespace fs = std::filesystem;

namespace {

// Plants links in a target folder T that point to a sibling folder O or to the installer itself,
// runs the installer in T, and compares its output, its exit code and snapshots of both folders.
// The order of calls matters: the installer has to exist before the links are made, since some
// cases link to it, and the snapshots come after the links so that they hold the state just before
// the run.
const std::string HEAD = "{HEAD}" + DEFAULT_DATE_LINE;

// Everything below a folder as lstat sees it: kind, content or link text,
// modification time and mode.
std::map<std::string, std::string> snapshot(const std::string& root)
{
    // The iterator does not descend into directory links, so a link to O is one entry of T. lstat
    // keeps to that: stat would fail on a dangling link and leave it out, and would show a live
    // link with its target's mode and time. An iteration error ends the walk without an exception.
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::string p = it->path().string();
        struct stat st;
        if (lstat(p.c_str(), &st) != 0)
            continue;
        std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                           std::to_string(st.st_mtim.tv_nsec) + " ";
        if (S_ISLNK(st.st_mode))
            what += "-> " + fs::read_symlink(p, ec).string();
        else if (S_ISREG(st.st_mode))
        {
            qez::Bytes b = qez::readFile(p);
            what += std::string(b.begin(), b.end());
        }
        out[fs::relative(p, root).string()] = what;
    }
    return out;
}

struct LinkCase {
    const char* what;
    // Makes links in T (the target, where SETUP.EXE is) and files in O (outside).
    std::function<void(const std::string& T, const std::string& O)> setUp;
    std::vector<std::string> entries;   // stored names, each with data "new"
    std::string args;
    std::string shown;                  // after the archive date line
    int code;
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.what; }

// Makes a symbolic link, whether or not its destination exists. Inside this namespace it hides the
// system's link(), so hard links have to be made with ::link. A failed ASSERT leaves this helper,
// not the test that called it.
void link(const std::string& to, const std::string& at)
{
    ASSERT_EQ(symlink(to.c_str(), at.c_str()), 0) << at;
}

void writeOutside(const std::string& path, const std::string& text)
{
    // O itself comes into being here, with the first file put in it. The date goes on last,
    // because writing would move it to the present; after that, even a rewrite with equal content
    // shows in the snapshot.
    fs::create_directories(fs::path(path).parent_path());
    qez::writeFile(path, qez::Bytes(text.begin(), text.end()));
    setFileDosTime(path, qez::dosDateTime(1990, 1, 1, 0, 0, 0));
}

// The count is of failed entries, not of messages: an entry behind a directory link prints three
// lines but adds one error, so two such entries end in ERR2.
const std::string ERR1 = "     0 file(s)\n\nFound     1 error(s)!\n";
const std::string ERR2 = "     0 file(s)\n\nFound     2 error(s)!\n";

class Links : public ::testing::TestWithParam<LinkCase> {};

TEST_P(Links, NothingOutsideTheTargetChanges)
{
    const LinkCase& c = GetParam();
    for (const std::string& module : { MODULE, MODULE_DOS5 }) {
        Scratch dir;
        std::string T = dir / "T", O = dir / "O";
        fs::create_directories(T);
        writeOutside(O + "/X.TXT", "outside");
        writeOutside(O + "/sub/KEEP.TXT", "keep");
        std::vector<qez::Entry> entries;
        for (const std::string& name : c.entries)
            entries.push_back(storedFile(name, "new"));
        std::string installer = T + "/SETUP.EXE";
        makeInstaller(installer, archiveOf(entries), module);
        c.setUp(T, O);
        auto outsideBefore = snapshot(O);
        auto targetBefore = snapshot(T);

        RunOptions o;
        o.args = { c.args };
        RunResult r = run(installer, o);
        EXPECT_EQ(r.out, golden(HEAD + c.shown, installer)) << module;
        EXPECT_EQ(r.code, c.code) << module;
        EXPECT_EQ(snapshot(O), outsideBefore) << module;
        // Every link in the target is as it was.
        auto targetAfter = snapshot(T);
        // Links are found by the mark snapshot() puts before the link text. Looking up a name that
        // is gone gives an empty string, so a link that was removed fails the comparison as well.
        for (const auto& [name, what] : targetBefore)
            if (what.find("-> ") != std::string::npos)
                EXPECT_EQ(targetAfter[name], what) << module << " " << name;
        for (const auto& [name, what] : targetAfter)
            EXPECT_EQ(name.find(".qez-"), std::string::npos) << module << " " << name;
    }
}

// A dangling link still counts as an existing file: with -nwi the entry is skipped with code 0,
// with -yi it is an error with code 1. Hard links differ: one to a file in O gives way to the new
// file, one to SETUP.EXE is refused. "A\x01" "B.TXT" is split because B is a hex digit and would
// join the escape. 0x01 and 0x1F print as question marks and 0x7F as itself, yet the names with
// them are refused alike.
INSTANTIATE_TEST_SUITE_P(Cases, Links, ::testing::Values(
    LinkCase{ "dangling_file_link",
              [](auto& T, auto& O) { link(O + "/NEW.TXT", T + "/X.TXT"); },
              { "X.TXT" }, "-yi",
              "Can't open X.TXT\nSkipped X.TXT\n" + ERR1, 1 },
    LinkCase{ "dangling_file_link_only_new",
              [](auto& T, auto& O) { link(O + "/NEW.TXT", T + "/X.TXT"); },
              { "X.TXT" }, "-nwi",
              "X.TXT        exists, Skipped X.TXT\n     0 file(s)\n", 0 },
    LinkCase{ "link_to_a_file",
              [](auto& T, auto& O) { link(O + "/X.TXT", T + "/X.TXT"); },
              { "X.TXT" }, "-yi",
              "Can't open X.TXT\nSkipped X.TXT\n" + ERR1, 1 },
    LinkCase{ "link_to_a_file_freshened",
              [](auto& T, auto& O) { link(O + "/X.TXT", T + "/X.TXT"); },
              { "X.TXT" }, "-yfi",
              "Can't open X.TXT\nSkipped X.TXT\n" + ERR1, 1 },
    LinkCase{ "link_in_another_letter_case",
              [](auto& T, auto& O) { link(O + "/X.TXT", T + "/x.txt"); },
              { "X.TXT" }, "-yi",
              "Can't open X.TXT\nSkipped X.TXT\n" + ERR1, 1 },
    LinkCase{ "directory_link_on_the_path",
              [](auto& T, auto& O) { link(O + "/sub", T + "/sub"); },
              { "sub\\x.txt", "SUB\\KEEP.TXT" }, "-yi",
              "Can't make directory sub\\x.txt\nCan't open sub\\x.txt\nSkipped sub\\x.txt\n"
              "Can't make directory SUB\\KEEP.TXT\nCan't open SUB\\KEEP.TXT\nSkipped SUB\\KEEP.TXT\n" + ERR2, 1 },
    LinkCase{ "dangling_directory_link",
              [](auto& T, auto& O) { link(O + "/made", T + "/made"); },
              { "made\\x.txt" }, "-yi",
              "Can't make directory made\\x.txt\nCan't open made\\x.txt\nSkipped made\\x.txt\n" + ERR1, 1 },
    LinkCase{ "directory_link_deeper",
              [](auto& T, auto& O) { fs::create_directories(T + "/A"); link(O, T + "/A/B"); },
              { "A\\B\\X.TXT" }, "-yi",
              "Can't make directory A\\B\\X.TXT\nCan't open A\\B\\X.TXT\nSkipped A\\B\\X.TXT\n" + ERR1, 1 },
    LinkCase{ "hard_link_to_a_file_outside",
              [](auto& T, auto& O) { ASSERT_EQ(::link((O + "/X.TXT").c_str(), (T + "/X.TXT").c_str()), 0); },
              { "X.TXT" }, "-yi",
              "Extracting X.TXT, OK   \n     1 file(s)\n", 0 },
    LinkCase{ "link_to_the_modules_own_file",
              [](auto& T, auto&) { link("SETUP.EXE", T + "/SELF.EXE"); },
              { "SELF.EXE" }, "-yi",
              "Can't open SELF.EXE\nSkipped SELF.EXE\n" + ERR1, 1 },
    LinkCase{ "hard_link_to_the_modules_own_file",
              [](auto& T, auto&) { ASSERT_EQ(::link((T + "/SETUP.EXE").c_str(), (T + "/SELF.EXE").c_str()), 0); },
              { "SELF.EXE" }, "-yi",
              "Can't open SELF.EXE\nSkipped SELF.EXE\n" + ERR1, 1 },
    LinkCase{ "control_bytes_in_names",
              [](auto&, auto&) {},
              { "A\x01" "B.TXT", "C\x7F" ".TXT", "D\x1F\\E.TXT" }, "-yi",
              "Can't open A?B.TXT\nSkipped A?B.TXT\nCan't open C\x7F.TXT\nSkipped C\x7F.TXT\n"
              "Can't make directory D?\nCan't open D?\\E.TXT\nSkipped D?\\E.TXT\n"
              "     0 file(s)\n\nFound     3 error(s)!\n", 1 }
), [](const auto& info) { return std::string(info.param.what); });

// The parameterized case shows that O is unchanged; this also checks what T received. Both names
// start as one file, so writing into it would make the two reads equal. They can differ only once
// T/X.TXT is a file of its own.
TEST(Links, AHardLinkOverwrittenInTheTargetLeavesTheOutsideFile)
{
    Scratch dir;
    std::string T = dir / "T", O = dir / "O";
    fs::create_directories(T);
    writeOutside(O + "/X.TXT", "outside");
    ASSERT_EQ(::link((O + "/X.TXT").c_str(), (T + "/X.TXT").c_str()), 0);
    std::string installer = T + "/SETUP.EXE";
    makeInstaller(installer, archiveOf({ storedFile("X.TXT", "new") }));
    RunResult r = run(installer, { "-yi" });
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(dir.read("T/X.TXT"), "new");
    EXPECT_EQ(dir.read("O/X.TXT"), "outside");
    EXPECT_EQ(dosTimeOfFile(T + "/X.TXT"), DEFAULT_DATE);
}

} // namespace
