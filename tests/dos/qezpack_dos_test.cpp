// Installers made by qezpack, extracted by QEZSFX.EXE under DOSBox: text
// stored with LF line ends comes out with one CR LF per line, whatever the
// host file had, and names given 8.3 names come out under those names, also
// from an installer that keeps long names for a long-name DOS.
#include "dosbox.h"
#include "support/sample_data.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace dosbox;
using qeztest::QEZPACK;

namespace {

TEST(DosBoxQezpack, TextComesOutWithSingleCrLf)
{
    ASSERT_TRUE(dosboxAvailable());
    qeztest::Scratch work;
    Bytes words = qeztest::wordText(60000, 5, { "window ", "entry ", "of ", "the ", "archive", "\r\n" });
    std::string prose(words.begin(), words.end());
    std::string prose_lf;
    for (char c : prose)
        if (c != '\r')
            prose_lf += c;
    work.write("src/CRLF.TXT", "one\r\ntwo\r\n");
    work.write("src/LF.TXT", "one\ntwo\n");
    work.write("src/LONECR.TXT", "one\rtwo\r\n");
    work.write("src/PROSE.TXT", prose);      // compressed
    work.write("src/PROSELF.TXT", prose_lf); // the same text with LF ends
    work.write("src/docs/Read Me.txt", "read me\r\n");
    std::filesystem::create_directories(work / "c");
    std::string command = QEZPACK + " --sfx='" + DOS_MODULE + "' --text --dos-names -q -C '" + work / "src" +
                          "' '" + work / "c/SETUP.EXE" + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // Long names kept for a long-name DOS: plain DOS gets the 8.3 names.
    command = QEZPACK + " --sfx='" + DOS_MODULE + "' --long-names -q -C '" + work / "src" + "' '" +
              work / "c/LONG.EXE" + "' docs >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    runSession(work.path(), "SETUP.EXE -y >OUT.TXT\r\nMD L\r\nCD L\r\n..\\LONG.EXE -y >..\\OUT2.TXT\r\nCD ..\r\n");
    std::string out = withoutCr(work.read("c/OUT.TXT"));
    EXPECT_NE(out.find("     6 file(s)\n"), std::string::npos) << out;
    EXPECT_EQ(work.read("c/CRLF.TXT"), "one\r\ntwo\r\n");
    EXPECT_EQ(work.read("c/LF.TXT"), "one\r\ntwo\r\n");
    EXPECT_EQ(work.read("c/LONECR.TXT"), "one\rtwo\r\n");  // binary: as it was
    EXPECT_EQ(work.read("c/PROSE.TXT"), prose);
    EXPECT_EQ(work.read("c/PROSELF.TXT"), prose);
    EXPECT_EQ(work.read("c/DOCS/README~1.TXT"), "read me\r\n");
    std::string out2 = withoutCr(work.read("c/OUT2.TXT"));
    EXPECT_NE(out2.find("     1 file(s)\n"), std::string::npos) << out2;
    EXPECT_EQ(work.read("c/L/DOCS/README~1.TXT"), "read me\r\n");
}

} // namespace
