// Yes/No/Quit answers at "Continue extraction? ", the install-directory
// prompt, raw-mode refusal and Ctrl-Break at a query.
#include "support/harness.h"

#include <gtest/gtest.h>

using namespace qeztest;

namespace {

const std::string HEAD_EMPTY = "{HEAD}" + DEFAULT_DATE_LINE;
const std::string ASK = "Continue extraction? ";
const std::string AGAIN = "Yes, No, or Quit? ";

struct AnswerCase {
    const char* label;
    std::string input;
    std::string afterQuestion;  // what follows "Continue extraction? "
    int code;
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.label; }

class Answers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(Answers, ContinueExtraction)
{
    const AnswerCase& c = GetParam();
    Scratch dir;
    std::string installer = dir / "SETUP.EXE";
    makeInstaller(installer, archiveOf({}));
    RunResult r = run(installer, {}, c.input);
    EXPECT_EQ(r.out, golden(HEAD_EMPTY + ASK + c.afterQuestion, installer));
    EXPECT_EQ(r.code, c.code);
}

const std::string DONE = "     0 file(s)\n";

INSTANTIATE_TEST_SUITE_P(Table, Answers, ::testing::Values(
    AnswerCase{ "n", "n\n", "", 1 },
    AnswerCase{ "NO_with_blanks", "   NO\n", "", 1 },
    AnswerCase{ "No_crlf", "No\r\n", "", 1 },
    // Read as a DOS text stream (CR LF is LF), then the line drops a CR
    // left before its LF: CR CR LF ends a line as LF does.
    AnswerCase{ "y_cr_cr_lf", "y\r\r\n", DONE, 0 },
    AnswerCase{ "no_cr_cr_lf", "no\r\r\n", "", 1 },
    AnswerCase{ "lone_cr_inside_a_line_is_a_character", "y\rx\r\ny\r\n", AGAIN + DONE, 0 },
    AnswerCase{ "cr_at_the_end_of_input", "y\r", AGAIN, 1 },
    AnswerCase{ "y", "y\n", DONE, 0 },
    AnswerCase{ "ye", "ye\n", DONE, 0 },
    AnswerCase{ "YES", "YES\n", DONE, 0 },
    AnswerCase{ "last_line_without_newline", "yes", DONE, 0 },
    AnswerCase{ "q", "q\n", "", 1 },
    AnswerCase{ "quit", "QuIt\n", "", 1 },
    AnswerCase{ "nope_yess_x_tab_blank_then_y", "nope\nyess\nx\n\ty\nyes \ny\n",
                AGAIN + AGAIN + AGAIN + AGAIN + AGAIN + DONE, 0 },
    AnswerCase{ "empty_line_asked_again", "\n\ny\n", AGAIN + AGAIN + DONE, 0 },
    AnswerCase{ "long_line_consumed_whole", std::string(100, 'y') + "\ny\n", AGAIN + DONE, 0 },
    AnswerCase{ "end_of_input_is_quit", "", "", 1 },
    AnswerCase{ "ctrl_z_ends_the_line", "y\x1Ano\n", DONE, 0 },
    AnswerCase{ "ctrl_z_first_is_quit", "\x1Ay\n", "", 1 },
    AnswerCase{ "end_of_input_after_reask", "maybe\n", AGAIN, 1 }),
    [](const auto& info) { return std::string(info.param.label); });

TEST(InstallDirectory, PromptAnswersAndFolding)
{
    struct Row {
        std::string module;
        std::vector<std::string> args;
        std::string input;
        std::string shown;
        int code;
    } rows[] = {
        // A directory on the command line: Yes keeps it.
        { MODULE, { "-wb", "C:\\APP\\" }, "y\n", "\nOK to install to directory C:\\APP\\ ? " + DONE, 0 },
        // No asks for another; a blank answer means the current directory.
        { MODULE, { "-wb", "C:\\APP\\" }, "n\n  \n",
          "\nOK to install to directory C:\\APP\\ ? \nEnter the install directory (blank = current): " + DONE, 0 },
        // Quit at the first question ends the run.
        { MODULE, { "-wb", "C:\\APP\\" }, "q\n", "\nOK to install to directory C:\\APP\\ ? ", 1 },
        // No directory given: only the second prompt; end of input is blank.
        { MODULE, { "-wb" }, "", "\nEnter the install directory (blank = current): " + DONE, 0 },
        // Asked for a list too, and switch Y does not answer it.
        { MODULE, { "-lyb" }, "\n", "\nEnter the install directory (blank = current): " + DONE, 0 },
    };
    for (const Row& row : rows) {
        Scratch dir;
        std::string installer = dir / "SETUP.EXE";
        makeInstaller(installer, archiveOf({}), row.module);
        RunResult r = run(installer, row.args, row.input);
        EXPECT_EQ(r.out, golden(HEAD_EMPTY + row.shown, installer)) << row.input;
        EXPECT_EQ(r.code, row.code) << row.input;
    }
}

TEST(InstallDirectory, TypedDirectoryGetsBackslashAndIsUpperCasedWithoutLongNames)
{
    // The typed directory becomes the target: extracting names it.
    for (const auto& [module, made] : { std::pair{ MODULE_DOS5, std::string("C:\\TMP\\") },
                                        std::pair{ MODULE, std::string("c:\\tmp\\") } }) {
        Scratch dir;
        std::string installer = dir / "SETUP.EXE";
        makeInstaller(installer, archiveOf({ storedFile("A.TXT", "a") }), module);
        RunResult r = run(installer, { "-wbx" }, "  c:\\tmp  \nn\n");
        EXPECT_NE(r.out.find("\nEnter the install directory (blank = current): " + made +
                             "A.TXT, Create this directory? "),
                  std::string::npos)
            << r.out;
    }
}

TEST(RawMode, TerminalInRawModeIsRefused)
{
    Scratch dir;
    std::string installer = dir / "SETUP.EXE";
    makeInstaller(installer, archiveOf({}));
    RunOptions o;
    o.rawTerminal = true;
    RunResult r = run(installer, o);
    EXPECT_EQ(r.out, golden(HEAD_EMPTY + ASK + "\nCan't accept input in RAW mode.  Try /y switch.\n",
                            installer));
    EXPECT_EQ(r.code, 1);
}

TEST(CtrlBreak, AtAQueryEndsTheRun)
{
    for (int sig : { 2, 15, 1 }) {  // SIGINT, SIGTERM, SIGHUP
        Scratch dir;
        std::string installer = dir / "SETUP.EXE";
        makeInstaller(installer, archiveOf({}));
        RunOptions o;
        o.holdInput = true;
        o.signalAfterMs = 300;
        o.signalNumber = sig;
        RunResult r = run(installer, o);
        EXPECT_EQ(r.out, golden(HEAD_EMPTY + ASK + "\nBreak signaled!\n", installer)) << sig;
        EXPECT_EQ(r.code, 1) << sig;
    }
}

} // namespace
