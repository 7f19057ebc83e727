// The progress display: the percent indicator, switch I, and with switch D
// the runs of a recording display program found along PATH.
#include "progress/progress.h"
#include "archive/archive.h"
#include "driver/driver.h"
#include "run/run.h"
#include "support/console_capture.h"
#include "support/harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

using qeztest::Scratch;

namespace {

// Drives showProgress and checks both of its outputs: the percent text on the console and the
// arguments a display program receives. SetUp gives the global header, action and ownPath known
// values; a test then sets switches and progressTotal, calls showProgress, and compares either the
// captured text or the record file the installed script appends to. PATH and the core's globals
// are shared by the whole process, so TearDown puts both back.
class Progress : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetCoreState();
        const char* path = getenv("PATH");
        // Copied into a string because a later setenv may invalidate the pointer from getenv; an
        // unset PATH is restored as an empty one.
        savedPath_ = path ? path : "";
        strcpy(ownPath, "/media/SETUP.EXE");
        strcpy(header.name, "DOCS\\A.TXT");
        header.compressedSize = 0;
        action = 'E';
    }
    void TearDown() override
    {
        setenv("PATH", savedPath_.c_str(), 1);
        resetCoreState();
    }
    // A display program that appends its arguments, each in brackets, as one
    // line to a record file; with echo set it also prints "ran" to stdout.
    void installDisplayProgram(bool echo = false)
    {
        // The shell repeats the '[%s]' format for each argument, so an argument with blanks stays
        // in one pair of brackets; the separate echo ends the line, giving one line per run.
        std::string script = "#!/bin/sh\nprintf '[%s]' \"$@\" >> '" + dir_ / "record" +
                             "'\necho >> '" + dir_ / "record" + "'\n" +
                             (echo ? "printf ran\n" : "");
        dir_.write("bin/QEZ$DISP.EXE", script);
        chmod((dir_ / "bin/QEZ$DISP.EXE").c_str(), 0755);
        // Put in front of the old PATH, so the script is the first match by that name.
        setenv("PATH", (dir_ / "bin:" + savedPath_).c_str(), 1);
    }
    std::string record() const { return dir_.read("record"); }
    std::string shown(int32_t done)
    {
        qeztest::ConsoleCapture console;
        showProgress(done);
        return console.text();
    }
    Scratch dir_;

private:
    std::string savedPath_;
};

TEST_F(Progress, PercentIndicatorCountsUpAndBacksOverItself)
{
    progressTotal = 100000;
    std::string out;
    // The percentage is cut, not rounded: 79872 of 100000 shows 79. Each text is five characters
    // wide and followed by five backspaces, so the next one overwrites it.
    for (int32_t done : { 0, 26624, 53248, 79872, 100000, 100000 })
        out += shown(done);
    EXPECT_EQ(out, "   0%\b\b\b\b\b  26%\b\b\b\b\b  53%\b\b\b\b\b  79%\b\b\b\b\b"
                   " 100%\b\b\b\b\b 100%\b\b\b\b\b");
}

TEST_F(Progress, EmptyEntryShowsZeroNeverHundred)
{
    progressTotal = 0;
    EXPECT_EQ(shown(0) + shown(0), "   0%\b\b\b\b\b   0%\b\b\b\b\b");
}

TEST_F(Progress, SwitchIShowsNothing)
{
    switches.flag[SW_I] = true;
    progressTotal = 10;
    EXPECT_EQ(shown(0) + shown(5) + shown(10), "");
}

TEST_F(Progress, SwitchDRunsTheProgramWithSixArgumentsInOrder)
{
    installDisplayProgram();
    switches.flag[SW_D] = true;
    switches.flag[SW_I] = true;  // changes nothing with D
    progressTotal = 100000;
    header.compressedSize = 73376;
    EXPECT_EQ(shown(26624), "");
    // Only action, name and the done count change; the fifth argument stays 73376 in the second
    // run, as it comes from the header and is not worked out from total and done.
    action = '-';
    strcpy(header.name, "name with blanks; $(and) \"quotes\"");
    EXPECT_EQ(shown(0), "");
    EXPECT_EQ(record(), "[/media/SETUP.EXE][DOCS\\A.TXT][100000][26624][73376][E]\n"
                        "[/media/SETUP.EXE][name with blanks; $(and) \"quotes\"][100000][0][73376][-]\n");
    EXPECT_STREQ(displayCommand, "QEZ$DISP.EXE /media/SETUP.EXE name with blanks; $(and) "
                                 "\"quotes\" 100000 0 73376 -\r");
}

TEST_F(Progress, NoRunWhileTheDisplayProgramsOwnEntryIsInHand)
{
    installDisplayProgram();
    switches.flag[SW_D] = true;
    progressTotal = 5;
    for (const char* name : { "QEZ$DISP.EXE", "qez$disp.exe", "Qez$Disp.Exe" }) {
        strcpy(header.name, name);
        showProgress(0);
    }
    EXPECT_EQ(record(), "");
    // Only the bare name, in any case, suppresses the run; with a path in front the program runs.
    strcpy(header.name, "SUB\\QEZ$DISP.EXE");
    showProgress(5);
    EXPECT_EQ(record(), "[/media/SETUP.EXE][SUB\\QEZ$DISP.EXE][5][5][0][E]\n");
}

TEST_F(Progress, PendingOutputIsFlushedBeforeTheRun)
{
    installDisplayProgram(true);
    switches.flag[SW_D] = true;
    // The platform's console: what the module printed reaches standard
    // output before the display program's own output does.
    testing::internal::CaptureStdout();
    // Without a newline this text can still sit in the stdio buffer when the script writes "ran",
    // which would then come out first.
    fputs("Extracting A.TXT, ", stdout);
    showProgress(0);
    fputs("OK", stdout);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Extracting A.TXT, ranOK");
}

TEST_F(Progress, LongNamesAreCutInTheCommandButPassedWhole)
{
    installDisplayProgram();
    switches.flag[SW_D] = true;
    std::string longPath = "/" + std::string(510, 'p');
    std::string longName(511, 'n');
    strcpy(ownPath, longPath.c_str());
    strcpy(header.name, longName.c_str());
    progressTotal = 1;
    showProgress(1);
    // The 13 characters before the path and its 511 make 524, so the comparison relies on the
    // command buffer ending before the entry name.
    std::string expected = "QEZ$DISP.EXE " + longPath;
    EXPECT_EQ(std::string(displayCommand), expected.substr(0, DISPLAY_COMMAND_SIZE - 1));
    EXPECT_EQ(record(), "[" + longPath + "][" + longName + "][1][1][0][E]\n");
}

TEST_F(Progress, MissingDisplayProgramIsNoError)
{
    // Replaces PATH instead of extending it, so no installed program can be found.
    setenv("PATH", (dir_ / "nowhere").c_str(), 1);
    switches.flag[SW_D] = true;
    EXPECT_EQ(shown(0), "");
}

} // namespace
