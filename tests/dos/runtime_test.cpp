// The DOS run-time's own checks (rtcheck.cpp) under DOSBox, and the same
// checks against the host's C library, which keeps their expectations
// honest.
#include "dosbox.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

const std::string INPUT = "yes\r\nno\rmore\r\n\nend";

// Every check passed: no FAIL line, and the closing count says so.
void expectAllPassed(const std::string& out, const char* where)
{
    SCOPED_TRACE(where);
    EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
    EXPECT_NE(out.find(" failed: 0\n"), std::string::npos) << out;
}

TEST(DosRuntime, ChecksPassUnderDosbox)
{
    ASSERT_TRUE(dosbox::dosboxAvailable());
    qeztest::Scratch work;
    fs::path drive = fs::path(work.path()) / "c";
    fs::create_directories(drive / "A");
    fs::create_directories(drive / "B");
    fs::create_directories(drive / "N");
    fs::copy_file(RTCHECK_EXE_PATH, drive / "RTCHECK.EXE");
    fs::copy_file(DISP_EXE_PATH, drive / "A" / "QEZ$DISP.EXE");
    fs::copy_file(DISP_EXE_PATH, drive / "B" / "QEZ$DISP.EXE");
    work.write("c/IN.TXT", INPUT);
    work.write("c/CTRLZ.TXT", std::string("y\r\n\x1Ano\r\n"));
    dosbox::runSession(work.path(),
                       "CD A\r\n..\\RTCHECK.EXE <..\\IN.TXT >..\\ALL.TXT\r\nCD ..\r\n"
                       "CD N\r\n..\\RTCHECK.EXE nul >..\\NULOUT.TXT\r\nCD ..\r\n"
                       "CD N\r\n..\\RTCHECK.EXE break >..\\BREAK.TXT\r\n"
                       "IF ERRORLEVEL 1 ECHO 1 >..\\BREAKRC.TXT\r\nCD ..\r\n"
                       "CD N\r\n..\\RTCHECK.EXE ctrlz <..\\CTRLZ.TXT >..\\CTRLZ.OUT\r\nCD ..\r\n"
                       "RTCHECK.EXE oldcpu\r\n"
                       "IF ERRORLEVEL 1 ECHO 1 >OLDCPU1.TXT\r\n"
                       "IF ERRORLEVEL 2 ECHO 2 >OLDCPU2.TXT\r\n"
                       "RTCHECK.EXE overrun\r\n"
                       "IF ERRORLEVEL 255 ECHO 255 >OVERRUN.TXT\r\n"
                       "SET COMSPEC=\r\n"
                       "CD B\r\n..\\RTCHECK.EXE nocomspec >..\\NOCOM.TXT\r\nCD ..\r\n"
                       "SET COMSPEC=Z:\\COMMAND.COM\r\n");
    std::string all = dosbox::withoutCr(work.read("c/ALL.TXT"));
    expectAllPassed(all, "all checks");
    EXPECT_NE(all.find("ok display program runs\n"), std::string::npos) << all;
    expectAllPassed(dosbox::withoutCr(work.read("c/NOCOM.TXT")), "without COMSPEC");
    expectAllPassed(dosbox::withoutCr(work.read("c/CTRLZ.OUT")), "Ctrl-Z on standard input");
    EXPECT_EQ(work.read("c/NULOUT.TXT"), "before\r\n");
    // The break ends the run with exit code 1; the exit handler removes the
    // partly written file.
    EXPECT_EQ(work.read("c/BREAK.TXT"), "before break\r\nbreak handled\r\nexit handler\r\n");
    EXPECT_NE(work.read("c/BREAKRC.TXT").find('1'), std::string::npos);
    EXPECT_FALSE(work.exists("c/N/PART.TMP"));
    // On a processor older than the 386: one line on standard error, exit
    // code 1.
    EXPECT_EQ(work.read("c/OLDCPU.TXT"), "QEZSFX needs a 386 or later processor.\r\n");
    // (DOSBox makes the file of a redirection even where IF does not run.)
    EXPECT_NE(work.read("c/OLDCPU1.TXT").find('1'), std::string::npos);
    EXPECT_EQ(work.read("c/OLDCPU2.TXT").find('2'), std::string::npos);
    // A stack overrun does not pass as a sound run.
    EXPECT_NE(work.read("c/OVERRUN.TXT").find("255"), std::string::npos);
}

TEST(DosRuntime, SameChecksHoldForTheHostLibrary)
{
    qeztest::Scratch work;
    qeztest::RunOptions o;
    o.input = INPUT;
    o.cwd = work.path();
    qeztest::RunResult r = qeztest::run(RTCHECK_HOST_PATH, o);
    expectAllPassed(r.out, "host");
    EXPECT_EQ(r.code, 0);
}

} // namespace
