// QEZSFX.EXE under DOSBox against the host's DOS-5 test build: the same
// archives, arguments and answers must give the same console output, exit
// code and extracted files (after CR LF and the module's path have been
// normalised). One DOSBox session runs all cases of a batch; a second batch
// reports DOS 7.10, where the long-name probe must fall back to the classic
// calls because DOSBox has none of them.
#include "dosbox.h"
#include "support/recipes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>

using namespace dosbox;
using qeztest::archiveOf;
using qeztest::QEZPACK;
using qeztest::storedFile;
using namespace qeztest::recipes;

namespace {

const uint32_t DATE = qez::dosDateTime(1997, 3, 14, 10, 22, 8);

Bytes strays() { return straysBefore({ storedFile("A", "1") }); }

Bytes builtInYX() { return archiveOf({ storedFile("A.TXT", "a") }, "))-yx\nSecond line\n"); }
Bytes builtInBlank() { return archiveOf({}, "))   \nShown\n"); }
// First lines ended by CR LF, as a DOS editor writes them.
Bytes builtInCrLf() { return archiveOf({}, "))-l\r\nWelcome\n"); }
Bytes builtInCrLfAs81st() { return archiveOf({}, "))-l" + std::string(78, ' ') + "\r\nShown\n"); }

// Directory entries whose directories cannot stand: A is a file in the way
// of A\B, D a file in the place of D (both placed before the run).
Bytes directoriesBlocked()
{
    return archiveOf({ qeztest::directoryEntry("A\\B"), qeztest::directoryEntry("D"),
                       storedFile("E.TXT", "e\n") });
}

Bytes controlComment()
{
    return archiveOf({}, std::string("bell\x07 esc\x1B[2J tab\t high\xE9\x80\n", 31));
}

std::string noise(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string s(n, 0);
    for (char& c : s)
        c = (char)(rng() & 0xFF);
    return s;
}

std::string prose(size_t n)
{
    static const char* words[] = { "window ", "huffman ", "block ", "the ", "entry ",
                                   "archive ", "of ", "data\n", "CRC ", "position " };
    std::mt19937 rng(7);
    std::string s;
    while (s.size() < n)
        s += words[rng() % 10];
    s.resize(n);
    return s;
}

qez::Entry compressedFile(const std::string& name, const std::string& data)
{
    qez::Entry e = storedFile(name, data);
    e.header.method = 1;
    return e;
}

Bytes mixed()
{
    // Stored and compressed, small and spanning several windows.
    return archiveOf({ storedFile("STORED.BIN", noise(100000, 1)),
                       compressedFile("PROSE.TXT", prose(90000)),
                       compressedFile("NOISE.BIN", noise(30000, 2)),
                       compressedFile("EMPTY.DAT", ""),
                       storedFile("SUB\\DEEP\\LAST.BIN", noise(700, 3)) },
                     "Mixed\n");
}

Bytes garbled()
{
    qez::Entry a = storedFile("PLAIN.TXT", "not secret\n");
    qez::Entry b = storedFile("SECRET.TXT", "the secret text\n");
    b.password = "OPEN";
    qez::Entry c = compressedFile("SECRET2.BIN", prose(40000));
    c.password = "OPEN";
    c.header.passwordModifier = 0x2A;
    return archiveOf({ a, b, c });
}

Bytes textEntries()
{
    qez::Entry a = storedFile("LINES.TXT", "one\ntwo\n\nthree\n");
    a.header.fileType = qez::FT_TEXT;
    qez::Entry b = compressedFile("MORE.TXT", prose(5000));
    b.header.fileType = qez::FT_TEXT;
    return archiveOf({ a, b });
}

Bytes directories()
{
    qez::Entry d;
    d.header.name = "EMPTYDIR";
    d.header.fileType = qez::FT_DIRECTORY;
    d.header.fileMode = 0x10;
    d.header.timestamp = DATE;
    return archiveOf({ d, storedFile("TOP\\MID\\FILE.TXT", "deep\n"),
                       storedFile("TOP\\SIDE.TXT", "side\n") });
}

Bytes twoCrcErrors()
{
    qez::Entry a = storedFile("BAD1.TXT", "first\n");
    a.header.fileCrc = 0x12345678;
    qez::Entry b = storedFile("GOOD.TXT", "fine\n");
    qez::Entry c = compressedFile("BAD2.TXT", prose(3000));
    c.header.fileCrc = 0x9ABCDEF0;
    return archiveOf({ a, b, c });
}

Bytes unsafeNames()
{
    return archiveOf({ storedFile("..\\EVIL.TXT", "up\n"), storedFile("C:\\ABS.TXT", "abs\n"),
                       storedFile("CON", "con\n"), storedFile("NUL.TXT", "nul\n"),
                       storedFile("AUX\\X.TXT", "aux\n"), storedFile("FINE.TXT", "fine\n") });
}

Bytes ownName() { return archiveOf({ storedFile("SETUP.EXE", "not me\n"), storedFile("B.TXT", "b\n") }); }

Bytes withDisplayEntry()
{
    return archiveOf({ storedFile("QEZ$DISP.EXE", "the display program\n"),
                       storedFile("SUB\\QEZ$DISP.EXE", "another\n"), storedFile("A.TXT", "a\n") });
}

Bytes manyFiles()
{
    // More files than DOS has handles: every one must be closed again.
    std::vector<qez::Entry> entries;
    for (int i = 0; i < 60; i++) {
        std::string name = "F" + std::to_string(i) + (i % 2 ? ".BIN" : ".TXT");
        entries.push_back(i % 3 ? storedFile(name, noise(300 + i, i)) : compressedFile(name, prose(900 + i)));
    }
    return archiveOf(entries);
}

Bytes dataCutShort()
{
    Bytes a = archiveOf({ storedFile("BIG.BIN", noise(5000, 9)) });
    return Bytes(a.begin(), a.end() - 2000);
}

// Four bytes behind a compressed entry's stream, counted as its data: the
// decoder stops inside its block of input, the stream is moved back, and the
// next header is read from the first of them.
Bytes compressedSurplus()
{
    qez::Entry e = compressedFile("PROSE.TXT", prose(40000));
    Bytes raw = qez::encodeData(e);
    raw.insert(raw.end(), { 0, 0, 0, 0 });
    e.raw = raw;
    return archiveOf({ e, storedFile("NEXT", "n") });
}

// The archive file ends inside compressed data: the missing bytes read as
// 0xFF until the entry's data is used up.
Bytes compressedCutShort()
{
    Bytes a = archiveOf({ compressedFile("NOISE.BIN", noise(30000, 4)) });
    return Bytes(a.begin(), a.end() - 10000);
}

// Arguments that fill a DOS command tail: " -l F0.* ... F21.*", 125 of its
// 126 characters.
std::vector<std::string> fullTail()
{
    std::vector<std::string> args = { "-l" };
    for (int i = 0; i < 22; i++)
        args.push_back("F" + std::to_string(i) + ".*");
    return args;
}

std::vector<Case> cases()
{
    return {
        // The spine: help, switches, damaged archives, questions, built-in lines.
        { "help", twoFiles, { "-?" } },
        { "help_slash", twoFiles, { "-?" }, "", { "/?" } },
        { "help_on_damaged", noArchive, { "-h" } },
        { "bad_switch", twoFiles, { "-q" } },
        { "bad_switch_slash", twoFiles, { "-wq" }, "", { "/wq" } },
        { "nothing_appended", noArchive, { "-w" } },
        { "truncated_header", truncatedHeader, { "-w" } },
        { "end_marker_first", endMarkerFirst, { "-w" } },
        { "header_data_error", badFileHeaderCrc, { "-w" } },
        { "strays_before", strays, { "-w" } },
        { "continue_no", twoFiles, {}, "n\n" },
        { "continue_no_crlf", twoFiles, {}, "n\r\n" },
        { "continue_eof", twoFiles, {}, "" },
        { "continue_reasks", twoFiles, {}, "nope\r\n\r\nq\r\n" },
        { "password_missing", twoFiles, { "-wg" } },
        { "built_in_yx", builtInYX, {} },
        { "built_in_ignored", builtInYX, { "-w" } },
        { "built_in_blank", builtInBlank, {}, "y\r\n" },
        { "comment_controls", controlComment, { "-l" } },
        { "comment_ansi", controlComment, { "-la" } },
        { "full_command_tail", manyFiles, fullTail() },
        { "quoted_arguments", twoFiles, { "-l", "READ ME", "DOCS\\A.TXT" } },
        // Listing, testing and extracting.
        { "list", mixed, { "-l" } },
        { "list_verbose", mixed, { "-v" } },
        { "list_selected", mixed, { "-l", "*.BIN" } },
        { "test", mixed, { "-t" } },
        { "extract_paths", mixed, { "-ym" } },
        { "extract_base_names", mixed, { "-ey" } },
        { "extract_selected", mixed, { "-ym", "SUB\\DEEP\\*.*", "PROSE.TXT" } },
        { "extract_into_dir", mixed, { "-ym", "OUT\\" } },
        { "garbled", garbled, { "-ygOPEN" } },
        { "garbled_wrong_password", garbled, { "-ygSHUT" } },
        { "garbled_no_password", garbled, { "-y" } },
        { "text_entries", textEntries, { "-y" }, "", {}, true },
        { "directories", directories, { "-ym" } },
        { "directories_asked", directories, {}, "y\r\ny\r\ny\r\ny\r\n" },
        { "crc_errors", twoCrcErrors, { "-y" } },
        { "extract_many_files", manyFiles, { "-y" } },
        { "overwrite_many_files", manyFiles, { "-yo" }, "", {}, false,
          { { "F1.BIN", "old" }, { "F2.BIN", "old" }, { "F3.TXT", "old" } } },
        { "data_cut_short", dataCutShort, { "-y" } },
        { "compressed_surplus", compressedSurplus, { "-tk" } },
        { "compressed_cut_short", compressedCutShort, { "-tk" } },
        // What is there already.
        { "existing_asked", twoFiles, { "-m" }, "y\r\nn\r\n", {}, false,
          { { "README.TXT", "old\n" } } },
        { "existing_overwrite", twoFiles, { "-ymo" }, "", {}, false,
          { { "README.TXT", "old\n" } } },
        { "existing_new_only", twoFiles, { "-ymn" }, "", {}, false,
          { { "README.TXT", "old\n" } } },
        // The existing file is newer than the entries (dated 1997): 5700h.
        { "existing_update", twoFiles, { "-ymu" }, "", {}, false, { { "README.TXT", "old\n" } } },
        { "existing_freshen", twoFiles, { "-ymf" }, "", {}, false, { { "README.TXT", "old\n" } } },
        { "existing_no_check", twoFiles, { "-ymuc" }, "", {}, false, { { "README.TXT", "old\n" } } },
        { "install_prompt", twoFiles, { "-yb" }, "\r\n" },
        { "install_prompt_dir", twoFiles, { "-ybm", "INST\\" }, "n\r\nother\r\n" },
        // Names that must not be written; the module's own file.
        { "unsafe_names", unsafeNames, { "-ym" } },
        { "own_file", ownName, { "-y", "..\\" }, "", {}, false, {}, "SETUP.EXE" },
        // The display program through COMMAND.COM (DOS) and directly (host).
        // The archive's own QEZ$DISP.EXE is not written over the one there (N).
        { "display_extract", twoFiles, { "-ydm" }, "", {}, false, {}, "", true },
        { "display_compressed", mixed, { "-yd", "PROSE.TXT" }, "", {}, false, {}, "", true },
        { "display_list", twoFiles, { "-ld" }, "", {}, false, {}, "", true },
        { "display_own_entry", withDisplayEntry, { "-ydmn" }, "", {}, false, {}, "", true },
        { "display_only", twoFiles, { "-ymd*" }, "", {}, false, {}, "", true },
        // DOS 2: the module's path is not known; it opens QEZSFX.EXE.
        { "own_path_dos2", twoFiles, { "-l" }, "", {}, false, {}, "", false, "2 0" },
        { "own_path_dos211", twoFiles, { "-ym" }, "", {}, false, {}, "", false, "2 11" },
        // Line ends, directories that cannot stand, typed install directories.
        { "built_in_crlf", builtInCrLf, {} },
        { "built_in_crlf_as_81st", builtInCrLfAs81st, {} },
        { "directory_blocked", directoriesBlocked, { "-yi" }, "", {}, false,
          { { "A", "a file\n" }, { "D", "a file\n" } } },
        { "directory_refused", directoriesBlocked, { "-wi" }, "n\r\nn\r\n" },
        { "continue_yes_cr_cr_lf", twoFiles, { "-mi" }, "y\r\r\n" },
        { "continue_no_cr_cr_lf", twoFiles, {}, "n\r\r\n" },
        { "continue_lone_cr", twoFiles, {}, "y\rx\r\nn\r\n" },
        { "install_prompt_slash", twoFiles, { "-ybmi" }, "INST/\r\n" },
        { "install_prompt_drive", twoFiles, { "-ybfi" }, "C:\r\n" },
    };
}

// How some cases must end besides matching the host: the line-end,
// directory and install-directory rules hold on both builds alike.
const std::map<std::string, std::string> MUST_END = {
    { "built_in_crlf", "10:22:08\nWelcome\n     0 file(s)\n" },
    { "built_in_crlf_as_81st", "10:22:08\nShown\n     0 file(s)\n" },
    { "directory_blocked", "Can't make directory A\\B\nSkipped A\\B\n"
                           "Can't make directory D\nSkipped D\nExtracting E.TXT, OK   \n"
                           "     1 file(s)\n\nFound     2 error(s)!\n" },
    { "directory_refused", "A\\B, Create this directory? Can't make directory A\\B\nSkipped A\\B\n"
                           "D, Create this directory? Can't make directory D\nSkipped D\n"
                           "Extracting E.TXT, OK   \n     1 file(s)\n\nFound     2 error(s)!\n" },
    { "continue_yes_cr_cr_lf", "Extracting DOCS\\A.TXT, OK   \n     2 file(s)\n" },
    { "continue_no_cr_cr_lf", "Welcome\nContinue extraction? " },
    { "continue_lone_cr", "Welcome\nContinue extraction? Yes, No, or Quit? " },
    { "install_prompt_slash", "Extracting DOCS\\A.TXT   to INST/DOCS\\A.TXT, OK   \n     2 file(s)\n" },
    { "install_prompt_drive", "C:README.TXT does not exist, Skipped README.TXT\n"
                              "C:DOCS\\A.TXT does not exist, Skipped DOCS\\A.TXT\n     0 file(s)\n" },
};

// The host's outcome of every case, worked out once.
const std::vector<Outcome>& expected()
{
    static const std::vector<Outcome> all = [] {
        std::vector<Outcome> v;
        std::vector<Case> all = cases();
        for (size_t i = 0; i < all.size(); i++)
            v.push_back(runOnHost(all[i], i));
        return v;
    }();
    return all;
}

void compareBatch(const std::string& firstCommands)
{
    ASSERT_TRUE(dosboxAvailable()) << "dosbox is not installed (scripts/deps.sh test)";
    std::vector<Case> all = cases();
    BatchResult batch = runUnderDosbox(all, firstCommands);
    ASSERT_EQ(batch.outcomes.size(), all.size());
    for (size_t i = 0; i < all.size(); i++) {
        SCOPED_TRACE(all[i].label);
        const Outcome& dos = batch.outcomes[i];
        const Outcome& host = expected()[i];
        EXPECT_EQ(dos.out, host.out);
        EXPECT_EQ(dos.code, host.code);
        EXPECT_EQ(dos.files, host.files);
        if (all[i].label.rfind("extract", 0) == 0 || all[i].label.rfind("display", 0) == 0)
            EXPECT_FALSE(host.files.empty()) << "the case extracts nothing";
        auto tail = MUST_END.find(all[i].label);
        if (tail != MUST_END.end())
            EXPECT_TRUE(host.out.size() >= tail->second.size() &&
                        host.out.compare(host.out.size() - tail->second.size(), std::string::npos,
                                         tail->second) == 0)
                << host.out;
        if (all[i].label == "full_command_tail")
            EXPECT_NE(host.out.find("F21.BIN"), std::string::npos) << "the last argument selects";
    }
}

TEST(DosBox, Dos5BatchMatchesHost)
{
    compareBatch("");
}

TEST(DosBox, Dos710BatchFallsBackToClassicNames)
{
    compareBatch("VER SET 7 10\r\n");
}

std::string crlf(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// The way an installer is made: qezpack --sfx QEZSFX.EXE, compressed by
// default, with a text file, directories and a built-in command line.
TEST(DosBox, QezpackInstallerExtractsUnderDos)
{
    ASSERT_TRUE(dosboxAvailable());
    qeztest::Scratch work;
    work.write("src/README.TXT", prose(20000));
    work.write("src/BIN/TOOL.DAT", noise(40000, 5));
    work.write("src/BIN/EMPTY.DAT", "");
    work.write("src/DOC/NOTES.TXT", "first\nsecond\n");
    std::filesystem::create_directories(work / "c/GO");
    std::string command = QEZPACK + " --sfx '" + DOS_MODULE + "' -C '" + work / "src" +
                          "' --text --dirs --comment '))-ym\nInstalling\n' '" +
                          work / "c/SETUP.EXE" + "' README.TXT BIN DOC >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    runSession(work.path(), "CD GO\r\n..\\SETUP.EXE >..\\OUT.TXT\r\nCD ..\r\n");
    std::string out = withoutCr(work.read("c/OUT.TXT"));
    EXPECT_NE(out.find("Installing\n"), std::string::npos) << out;
    EXPECT_NE(out.find("     6 file(s)\n"), std::string::npos) << out;  // directories count
    EXPECT_EQ(work.read("c/GO/README.TXT"), crlf(work.read("src/README.TXT")));
    EXPECT_EQ(work.read("c/GO/BIN/TOOL.DAT"), work.read("src/BIN/TOOL.DAT"));
    EXPECT_TRUE(work.exists("c/GO/BIN/EMPTY.DAT"));
    EXPECT_EQ(work.read("c/GO/DOC/NOTES.TXT"), "first\r\nsecond\r\n");
}

// The packed module with little free memory (LOADFIX leaves less and less)
// behaves as the unpacked one: where the loader refuses one it refuses the
// other, and where one runs the other runs and prints the same.
TEST(DosBox, LittleMemoryTreatsPackedAsUnpacked)
{
    ASSERT_TRUE(dosboxAvailable());
    qeztest::Scratch work;
    Bytes archive = mixed();
    for (const auto& [name, module] : { std::pair<std::string, std::string>{ "P", DOS_MODULE },
                                        { "U", QEZSFX_PLAIN_PATH } }) {
        Bytes exe = qez::readFile(module);
        exe.insert(exe.end(), archive.begin(), archive.end());
        work.write("c/" + name + ".EXE", std::string(exe.begin(), exe.end()));
    }
    // Each runs as C:\X\SETUP.EXE, so that the outputs can be the same.
    std::filesystem::create_directories(work / "c/X");
    std::string batch;
    const int FIRST = 536, LAST = 562;  // KB held back; DOSBox has about 630 free
    for (int kb = FIRST; kb <= LAST; kb++)
        for (const char* name : { "P", "U" })
            batch += std::string("COPY ") + name + ".EXE X\\SETUP.EXE >NUL\r\nCD X\r\nLOADFIX -" +
                     std::to_string(kb) + " SETUP.EXE -t >..\\" + name + std::to_string(kb) + ".TXT\r\nCD ..\r\n";
    runSession(work.path(), batch);
    int ran = 0, refused = 0;
    for (int kb = FIRST; kb <= LAST; kb++) {
        SCOPED_TRACE(std::to_string(kb) + " KB held back");
        std::string p = withoutCr(work.read("c/P" + std::to_string(kb) + ".TXT"));
        std::string u = withoutCr(work.read("c/U" + std::to_string(kb) + ".TXT"));
        EXPECT_EQ(p, u);
        ASSERT_NE(u.find("kb allocated"), std::string::npos) << u;
        if (u.find("     5 file(s)") != std::string::npos)
            ran++;
        else if (u.find("QEZSFX") == std::string::npos)
            refused++;
    }
    EXPECT_GT(ran, 0) << "no size left the module enough memory";
    EXPECT_GT(refused, 0) << "no size left the module too little memory";
}

} // namespace
