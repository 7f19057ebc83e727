// qezx's own layer over the module's run: the exit status and the closing
// line on standard error for every kind of file a receiver meets, the
// built-in command line left alone, the modes for scripts and for many
// files, and salvage. Where qezx runs the module, its standard output stays
// the host module's own.
#include "support/harness.h"
#include "support/sample_data.h"
#include "streams.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

using namespace qeztest;
namespace fs = std::filesystem;

namespace {

const std::string QEZX = QEZX_PATH;
// The DOS build may be absent on a machine. Tests that need the fixture ask Fixture::possible()
// first and skip without it, since the constructor copies this file and asks for its size.
const std::string DOS_MODULE = QEZSFX_EXE_PATH;

// An archive and where its parts lie.
struct Built {
    Bytes bytes;
    // Offsets here and in data count from the start of the archive, not of the file. To get a file
    // offset, add moduleSize() of the wrap the archive was given.
    std::vector<size_t> headers;                     // each entry's 60 EA
    std::vector<std::pair<size_t, size_t>> data;     // each entry's data [from, to)
};

// name holds the stored DOS form with backslashes; a test that looks for the extracted file must
// turn them into '/'. data is the plain content, whatever compress says.
struct Content {
    std::string name, data;
    bool compress;
};

// Six entries, stored and compressed; a damaged third is in the middle of
// everything.
const std::vector<Content>& sixContents()
{
    // Order and sizes are fixed points for the rest of the file. The damage builders pick entries
    // by index (2, 3 and 4), rows count from 1, and the list_several row spells out every size and
    // the sum: 16 + 9000 + 3010 + 12000 + 6 + 5000 = 29032 bytes.
    static const std::vector<Content> c = {
        { "FIRST.TXT", "the first entry\n", false },
        { "SECOND.BIN", patternData(9000, 7, 5), true },
        { "THIRD.TXT", std::string(3000, 't') + "the third\n", false },
        { "DOCS\\FOURTH.TXT", patternData(12000, 3, 9), true },
        { "FIFTH.TXT", "fifth\n", false },
        { "SIXTH.DAT", patternData(5000, 11, 4), true },
    };
    return c;
}

// Writes the six entries in order and notes where each lands while the writer grows. The damage
// builders start from this result and change bytes in place, so the offsets noted here stay right
// for them. An empty password leaves the entries plain.
Built build(const std::string& password = "", const std::string& comment = "")
{
    qez::ArchiveWriter w;
    w.mainHeader(testMainHeader(comment));
    Built b;
    for (const Content& c : sixContents()) {
        qez::Entry e = storedFile(c.name, c.data);
        if (c.compress)
            e.header.method = 1;
        // Both parts are needed: the password garbles the data, and the flag in the header tells a
        // reader that it is garbled.
        if (!password.empty()) {
            e.password = password;
            e.header.flags |= HDR_GARBLED;
        }
        // Must be read before w.entry() appends: at this moment the writer's size is the offset at
        // which the next header starts.
        b.headers.push_back(w.bytes().size());
        Bytes stored = w.entry(e);
        // The data are the last thing an entry writes, so they end at the writer's size and start
        // stored.size() before it. If the writer stands at 500 after 16 stored bytes, the range is
        // [484, 500). The size returned counts, not c.data.size(), because a compressed entry
        // differs in length.
        b.data.push_back({ w.bytes().size() - stored.size(), w.bytes().size() });
    }
    w.endMarker();
    b.bytes = w.bytes();
    return b;
}

// The third entry's data with a byte changed; its header with a wrong CRC.
Built damagedData()
{
    Built b = build();
    // The third entry is stored, so byte 100 is one of its 't's: 0x74 ^ 0x55 gives 0x21, a '!'. No
    // decoder is involved that could stop early; the length stays the same and only the CRC tells.
    b.bytes[b.data[2].first + 100] ^= 0x55;
    return b;
}

Built twoDamaged()
{
    Built b = damagedData();
    // Also a stored entry: index 2 of "fifth\n" is 'f', and 0x66 ^ 0x55 makes it '3'. With the
    // third entry bad as well, the closing line has to name the first and count "1 more".
    b.bytes[b.data[4].first + 2] ^= 0x55;
    return b;
}

Built damagedHeader()
{
    // The size does not change, so headers[3] still marks where reading can resume. The salvage
    // test relies on that for its skipped range.
    Built b = build();
    b.bytes[b.headers[2] + 10] ^= 0x01;  // inside the basic header: its CRC fails
    return b;
}

// Cut in the fourth entry's data.
Built truncated()
{
    Built b = build();
    // Forty bytes of the fourth entry's data remain, behind an intact header. The offsets of the
    // fifth and sixth entries are still in the result but now lie past the end of bytes, so use
    // only the first four.
    b.bytes.resize(b.data[3].first + 40);
    return b;
}

// Says which program stands in front of the archive, and with it how far the archive is shifted
// inside the file.
enum class Wrap { Dos, Host, Bare };

size_t moduleSize(Wrap w)
{
    // With nothing in front, offsets in the archive are already offsets in the file.
    if (w == Wrap::Bare)
        return 0;
    return fs::file_size(w == Wrap::Dos ? DOS_MODULE : MODULE);
}

// One file of the fixture folder: an archive behind a module, or raw bytes.
struct FixtureFile {
    // Also the key in Fixture::files and the file's name in the folder, so rows, slots and lookups
    // all use the same string.
    std::string name;
    Wrap wrap;
    Built archive;
};

// The folder every row runs in: one file of every kind a receiver meets.
class Fixture {
public:
    // Only the DOS module is asked for here. Call this before constructing a Fixture: the
    // constructor uses that file without checking.
    static bool possible() { return fs::exists(DOS_MODULE); }

    Fixture()
    {
        // Built-in command lines travel in the archive comment: the text behind "))" on its first
        // line is what the rows expect qezx to report, '-l' for LISTS.EXE and '-m C:\MYGAME\' for
        // BUILTIN.EXE. The lines after it are ordinary comment.
        add("DOS.EXE", Wrap::Dos, build());
        add("HOST.EXE", Wrap::Host, build());
        add("BARE.QEZ", Wrap::Bare, build());
        add("LOCKED.EXE", Wrap::Dos, build("secret"));
        add("MIDDLE.EXE", Wrap::Dos, damagedData());
        add("HEADER.EXE", Wrap::Dos, damagedHeader());
        add("TWOBAD.EXE", Wrap::Dos, twoDamaged());
        add("CUT.EXE", Wrap::Dos, truncated());
        add("BUILTIN.EXE", Wrap::Dos, build("", "))-m C:\\MYGAME\\\nWelcome\n"));
        add("LISTS.EXE", Wrap::Dos, build("", "))-l\nWelcome\n"));
        // The module without its archive, and programs that are not ours.
        fs::copy_file(DOS_MODULE, dir / "MODULE.EXE");
        // Any ELF program without an archive will do; the elf_program row expects it to be
        // recognised as one.
        fs::copy_file("/bin/true", dir / "PROGRAM");
        Bytes mz(512, 0);
        mz[0] = 'M', mz[1] = 'Z', mz[4] = 1;  // one page, no archive behind
        qez::writeFile(dir / "TOOL.EXE", mz);
        dir.write("TEXT.TXT", "just some text\n");
        dir.write("EMPTY", "");
        // Target of the extracting rows. It has to exist beforehand for the rows that pass "out"
        // without a slash or hand the folder to --test as if it were an installer.
        fs::create_directory(dir / "out");
    }

    void add(const std::string& name, Wrap wrap, const Built& archive)
    {
        // Only files made through add() are registered. The JSON test takes a name that is missing
        // from the map as a file without a usable archive, so a new archive file belongs here and
        // not in a bare writeFile.
        files[name] = { name, wrap, archive };
        if (wrap == Wrap::Bare)
            qez::writeFile(dir / name, archive.bytes);
        else
            makeInstaller(dir / name, archive.bytes, wrap == Wrap::Dos ? DOS_MODULE : MODULE);
    }

    // {H:FILE:n}: the file offset of entry n's header; {S:FILE}: its size.
    std::string expand(const std::string& text) const
    {
        // Group 1 is the kind, group 2 the file name, group 3 the entry number, which S slots
        // leave out. Literal braces that do not fit the pattern pass through untouched.
        static const std::regex slot(R"(\{(H|S):([^:}]+)(?::(\d+))?\})");
        std::string out;
        // Marks the end of the last slot handled. Each round copies the text between that point
        // and the next slot, then moves it behind the slot.
        auto last = text.cbegin();
        for (std::sregex_iterator it(text.begin(), text.end(), slot), end; it != end; ++it) {
            const std::smatch& m = *it;
            out.append(last, m[0].first);
            last = m[0].second;
            if (m[1] == "S") {
                // Asked of the file on disk, so for CUT.EXE it is the shortened length, the very
                // offset at which qezx should say the file ends.
                out += std::to_string(fs::file_size(dir / m[2].str()));
            } else {
                const FixtureFile& f = files.at(m[2]);
                // Entry numbers count from 1, the vector from 0: {H:CUT.EXE:4} becomes the DOS
                // module's size plus headers[3]. An unknown file name throws from at() above.
                out += std::to_string(moduleSize(f.wrap) + f.archive.headers[std::stoi(m[3]) - 1]);
            }
        }
        // The tail behind the last slot; a text without any slot is copied whole by this line
        // alone.
        out.append(last, text.cend());
        return out;
    }

    Scratch dir;
    std::map<std::string, FixtureFile> files;
};

// Standard output as the host module prints it for the same archive and
// module arguments (with switch i: qezx's output is no terminal), the
// module's path made {PATH}.
Streams moduleRun(const FixtureFile& f, const std::vector<std::string>& args, const std::string& input)
{
    // A folder apart from the fixture's, with its own empty out/. Otherwise the module would meet
    // the files that qezx has just extracted, and its texts could differ.
    Scratch own;
    fs::create_directory(own / "out");
    std::string installer = own / f.name;
    // Only the archive bytes are taken over, not f.wrap: the reference run uses the host module
    // even for a DOS installer or a bare archive, because it has to run here.
    makeInstaller(installer, f.archive.bytes);
    std::vector<std::string> all = args;
    all.push_back("-i");
    Streams s = runStreams(installer, all, own.path(), input);
    // Starts again from the front after each replacement. That ends, since {PATH} never contains
    // the installer's path.
    for (size_t p; (p = s.out.find(installer)) != std::string::npos;)
        s.out.replace(p, installer.size(), "{PATH}");
    return s;
}

// Markers for Row::out, not expected text: the first asks for a comparison with moduleRun(), the
// second leaves standard output unchecked. An empty string is a real expectation and means no
// output at all.
const char SAME_AS_MODULE[] = "=module";
const char ANY[] = "*";

// args are passed to qezx as they stand, with the fixture folder as the working directory, so
// names in them are relative. input becomes its standard input.
struct Row {
    const char* label;
    std::vector<std::string> args;
    int code;
    std::string err;                // exact, with {H:..} and {S:..} filled in
    std::string out = SAME_AS_MODULE;
    std::string input = "";
};

const Row ROWS[] = {
    // Good installers of every kind: the module's texts, nothing on standard error.
    { "dos_test", { "DOS.EXE", "-t" }, 0, "" },
    { "host_test", { "HOST.EXE", "-t" }, 0, "" },
    { "bare_list", { "BARE.QEZ", "-l" }, 0, "" },
    { "dos_extract", { "DOS.EXE", "-x", "-y", "out/" }, 0, "" },
    // Skipped by the user's own choice: freshen, and nothing exists yet.
    { "freshen_nothing", { "DOS.EXE", "-x", "-y", "-f", "out/" }, 0, "" },
    // Scrambled entries and no password: the module says Skipped, qezx fails.
    { "locked_test", { "LOCKED.EXE", "-t" }, 4,
      "qezx: LOCKED.EXE: locked: password needed (6 entries skipped as scrambled; give -gPASSWORD)\n" },
    { "locked_extract", { "LOCKED.EXE", "-x", "-y", "out/" }, 4,
      "qezx: LOCKED.EXE: locked: password needed (6 entries skipped as scrambled; give -gPASSWORD)\n" },
    { "locked_list", { "LOCKED.EXE", "-l" }, 0, "" },
    { "locked_right_password", { "LOCKED.EXE", "-gsecret", "-t" }, 0, "" },
    { "wrong_password", { "LOCKED.EXE", "-gwrong", "-t" }, 4,
      "qezx: LOCKED.EXE: locked: wrong password (2 scrambled entries fail with it)\n" },
    { "wrong_password_many", { "--test", "--password=wrong", "LOCKED.EXE" }, 4, "",
      "LOCKED.EXE: locked: wrong password (2 scrambled entries fail with it)\n" },
    { "locked_and_damaged", { "--test", "LOCKED.EXE", "MIDDLE.EXE" }, 1, "", ANY },
    { "locked_and_foreign", { "--test", "LOCKED.EXE", "TEXT.TXT", "DOS.EXE" }, 4, "",
      "LOCKED.EXE: locked: password needed\n"
      "TEXT.TXT: no QEZ archive (not an installer)\n"
      "DOS.EXE: OK, 6 entries\n" },
    // Arguments that would do nothing.
    { "unmatched_spec", { "DOS.EXE", "-t", "NOPE.TXT", "FIRST.TXT" }, 1,
      "qezx: DOS.EXE: no entry matches NOPE.TXT\n" },
    { "folder_without_slash", { "DOS.EXE", "-x", "-y", "out" }, 1,
      "qezx: DOS.EXE: no entry matches out; out is a folder: a target directory needs a "
      "trailing '/' (out/)\n" },
    { "other_installers_as_specs", { "DOS.EXE", "-t", "HOST.EXE" }, 1,
      "qezx: DOS.EXE: no entry matches HOST.EXE; HOST.EXE is a file here: for several "
      "installers use --test, --list or --extract\n" },
    // No archive at all: foreign, exit 3.
    { "elf_program", { "PROGRAM", "-t" }, 3,
      "qezx: PROGRAM: no QEZ archive (an ELF program without one)\n", ANY },
    { "mz_program", { "TOOL.EXE", "-l" }, 3,
      "qezx: TOOL.EXE: no QEZ archive (an MZ program without one)\n", ANY },
    { "text_file", { "TEXT.TXT", "-t" }, 3, "qezx: TEXT.TXT: no QEZ archive (not an installer)\n",
      ANY },
    { "empty_file", { "EMPTY", "-l" }, 3, "qezx: EMPTY: no QEZ archive (an empty file)\n", ANY },
    // qezx's own options after FILE reach the module: the hint follows its texts.
    { "option_after_file", { "DOS.EXE", "--json" }, 1,
      "qezx: DOS.EXE: '--json' is an option of qezx: qezx's options go before FILE (qezx --json FILE)\n" },
    { "option_with_value_after_file", { "-p", "DOS.EXE", "--password=x" }, 1,
      "qezx: DOS.EXE: '--password=x' is an option of qezx: qezx's options go before FILE (qezx "
      "--password=x FILE)\n", ANY },
    { "no_option_after_file", { "DOS.EXE", "--nonsense" }, 1, "" },
    // Ours, but the archive is missing or damaged: exit 1 and where.
    { "module_alone", { "MODULE.EXE", "-t" }, 1,
      "qezx: MODULE.EXE: damaged: no archive behind the installer's program (cut at offset "
      "{S:MODULE.EXE})\n",
      ANY },
    { "truncated", { "CUT.EXE", "-t" }, 1,
      "qezx: CUT.EXE: damaged: entry DOCS\\FOURTH.TXT (header at offset {H:CUT.EXE:4}): cut "
      "short (the file ends at offset {S:CUT.EXE})\n" },
    { "truncated_list", { "CUT.EXE", "-l" }, 1,
      "qezx: CUT.EXE: damaged: entry DOCS\\FOURTH.TXT (header at offset {H:CUT.EXE:4}): cut "
      "short (the file ends at offset {S:CUT.EXE})\n",
      ANY },
    { "damaged_data", { "MIDDLE.EXE", "-t" }, 1,
      "qezx: MIDDLE.EXE: damaged: entry THIRD.TXT (header at offset {H:MIDDLE.EXE:3}): CRC-32 "
      "mismatch\n" },
    { "two_damaged", { "TWOBAD.EXE", "-t" }, 1,
      "qezx: TWOBAD.EXE: damaged: entry THIRD.TXT (header at offset {H:TWOBAD.EXE:3}): CRC-32 "
      "mismatch (and 1 more damaged entry)\n" },
    { "damaged_header", { "HEADER.EXE", "-x", "-y", "out/" }, 1,
      "qezx: HEADER.EXE: damaged: header at offset {H:HEADER.EXE:3}: header CRC-32 mismatch\n" },
    // The built-in command line applies only when asked for.
    { "built_in_noticed", { "LISTS.EXE" }, 1,
      "qezx: LISTS.EXE: built-in command line '-l' not applied (--built-in applies it)\n",
      ANY, "n\n" },
    { "built_in_applied", { "--built-in", "LISTS.EXE" }, 0, "", ANY },
    { "built_in_drive_refused", { "--built-in", "BUILTIN.EXE" }, 1,
      "qezx: BUILTIN.EXE: built-in command line '-m C:\\MYGAME\\' names the DOS path "
      "C:\\MYGAME\\; give a target directory instead\n",
      "" },
    // Quiet: only what went wrong.
    { "quiet_ok", { "-q", "DOS.EXE", "-t" }, 0, "", "" },
    { "quiet_damaged", { "--quiet", "MIDDLE.EXE", "-t" }, 1,
      "qezx: MIDDLE.EXE: damaged: entry THIRD.TXT (header at offset {H:MIDDLE.EXE:3}): CRC-32 "
      "mismatch\n",
      "" },
    // Several installers at once.
    { "test_several", { "--test", "DOS.EXE", "HOST.EXE", "BARE.QEZ", "LOCKED.EXE", "TEXT.TXT",
                        "CUT.EXE", "MIDDLE.EXE", "HEADER.EXE", "PROGRAM", "out", "NOSUCH" },
      1, "",
      "DOS.EXE: OK, 6 entries\n"
      "HOST.EXE: OK, 6 entries\n"
      "BARE.QEZ: OK, 6 entries\n"
      "LOCKED.EXE: locked: password needed\n"
      "TEXT.TXT: no QEZ archive (not an installer)\n"
      "CUT.EXE: damaged: entry DOCS\\FOURTH.TXT (header at offset {H:CUT.EXE:4}): cut short "
      "(the file ends at offset {S:CUT.EXE})\n"
      "MIDDLE.EXE: damaged: entry THIRD.TXT (header at offset {H:MIDDLE.EXE:3}): CRC-32 mismatch\n"
      "HEADER.EXE: damaged: header at offset {H:HEADER.EXE:3}: header CRC-32 mismatch\n"
      "PROGRAM: no QEZ archive (an ELF program without one)\n"
      "out: is a folder\n"
      "NOSUCH: No such file or directory\n" },
    { "test_only_foreign_failures", { "--test", "DOS.EXE", "TEXT.TXT", "EMPTY", "TOOL.EXE" }, 3, "",
      "DOS.EXE: OK, 6 entries\n"
      "TEXT.TXT: no QEZ archive (not an installer)\n"
      "EMPTY: no QEZ archive (an empty file)\n"
      "TOOL.EXE: no QEZ archive (an MZ program without one)\n" },
    { "test_all_good_quiet", { "--test", "-q", "DOS.EXE", "HOST.EXE", "BARE.QEZ" }, 0, "", "" },
    { "test_with_password", { "--test", "--password=secret", "LOCKED.EXE" }, 0, "",
      "LOCKED.EXE: OK, 6 entries\n" },
    { "list_several", { "--list", "BARE.QEZ", "TEXT.TXT" }, 3, "",
      "BARE.QEZ: 6 entries, 29032 bytes\n"
      "        16  1997-03-14 10:22:08  FIRST.TXT\n"
      "      9000  1997-03-14 10:22:08  SECOND.BIN\n"
      "      3010  1997-03-14 10:22:08  THIRD.TXT\n"
      "     12000  1997-03-14 10:22:08  DOCS/FOURTH.TXT\n"
      "         6  1997-03-14 10:22:08  FIFTH.TXT\n"
      "      5000  1997-03-14 10:22:08  SIXTH.DAT\n"
      "TEXT.TXT: no QEZ archive (not an installer)\n" },
    // Entries' data alone on standard output.
    { "to_stdout", { "-p", "DOS.EXE", "FIFTH.TXT", "FIRST.TXT" }, 0, "",
      "the first entry\nfifth\n" },
    { "to_stdout_path", { "-O", "HOST.EXE", "-p", "DOCS\\FOURTH.TXT" }, 0, "",
      patternData(12000, 3, 9) },
    { "to_stdout_crc_error", { "--to-stdout", "MIDDLE.EXE", "THIRD.TXT" }, 1,
      "qezx: MIDDLE.EXE: entry THIRD.TXT: CRC-32 mismatch\n", ANY },
    { "to_stdout_locked", { "-p", "LOCKED.EXE", "FIFTH.TXT" }, 4,
      "qezx: LOCKED.EXE: locked: password needed (1 entry skipped as scrambled; give "
      "-gPASSWORD)\n",
      "" },
    { "to_stdout_password", { "-p", "LOCKED.EXE", "-gsecret", "FIFTH.TXT" }, 0, "", "fifth\n" },
    { "to_stdout_unmatched", { "-p", "DOS.EXE", "NOPE.TXT" }, 1,
      "qezx: DOS.EXE: no entry matches NOPE.TXT\n", "" },
    { "to_stdout_foreign", { "-p", "TEXT.TXT" }, 3,
      "qezx: TEXT.TXT: no QEZ archive (not an installer)\n", "" },
};

// The parameter is an index into ROWS, from which both the test body and the name generator fetch
// the row.
class Layer : public ::testing::TestWithParam<size_t> {};

TEST_P(Layer, ExitStatusClosingLineAndOutput)
{
    const Row& row = ROWS[GetParam()];
    if (!Fixture::possible())
        GTEST_SKIP() << "no DOS build (QEZSFX.EXE) here";
    Fixture fixture;
    Streams got = runStreams(QEZX, row.args, fixture.dir.path(), row.input);

    EXPECT_EQ(got.code, row.code) << got.out << got.err;
    EXPECT_EQ(got.err, fixture.expand(row.err));
    if (row.out == ANY)
        return;
    if (row.out != SAME_AS_MODULE) {
        EXPECT_EQ(got.out, fixture.expand(row.out));
        return;
    }
    // qezx FILE ARGS: the module's own texts for the same arguments; its
    // failures are qezx's too.
    const FixtureFile& f = fixture.files.at(row.args[0]);
    std::vector<std::string> moduleArgs(row.args.begin() + 1, row.args.end());
    Streams own = moduleRun(f, moduleArgs, row.input);
    std::string ours = got.out;
    for (size_t p; (p = ours.find("Processing archive: " + f.name)) != std::string::npos;)
        ours.replace(p + 20, f.name.size(), "{PATH}");
    EXPECT_EQ(ours, own.out);
    EXPECT_EQ(ours.find('\b'), std::string::npos) << "a percent indicator off a terminal";
    if (own.code != 0)  // the module ends with 1; qezx too, or with 4 when locked
        EXPECT_TRUE(got.code == own.code || got.code == 4) << got.code;
}

// The upper end is exclusive, so the indexes cover the whole table and a new row is picked up by
// itself. Labels become test names and must therefore be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Inputs, Layer, ::testing::Range<size_t>(0, std::size(ROWS)),
                         [](const auto& info) { return std::string(ROWS[info.param].label); });

// --json over every kind of file: it parses, one document a line, and says
// of each entry what the module's verbose listing says.
TEST(QezxJson, ParsesAndAgreesWithTheVerboseListing)
{
    if (!Fixture::possible())
        GTEST_SKIP() << "no DOS build (QEZSFX.EXE) here";
    Fixture fixture;
    std::vector<std::string> names;
    // Takes whatever regular files the fixture made, which leaves out the folder out/. A file
    // added to the fixture joins this test without further work.
    for (const auto& entry : fs::directory_iterator(fixture.dir.path()))
        if (entry.is_regular_file())
            names.push_back(entry.path().filename());
    // Directory order is unspecified. The sorted list serves both as the arguments and as the
    // order in which the output lines are expected.
    std::sort(names.begin(), names.end());
    std::vector<std::string> args = { "--json" };
    args.insert(args.end(), names.begin(), names.end());
    Streams all = runStreams(QEZX, args, fixture.dir.path());
    EXPECT_EQ(all.code, 1) << "damaged files are among them";

    std::istringstream lines(all.out);
    std::string line;
    size_t index = 0;
    while (std::getline(lines, line)) {
        // Stops before names is read past its end if qezx prints a line too many; the check after
        // the loop catches a line too few.
        ASSERT_LT(index, names.size());
        const std::string& name = names[index++];
        nlohmann::json doc = nlohmann::json::parse(line);  // throws on bad JSON
        EXPECT_EQ(doc["file"], name);
        auto f = fixture.files.find(name);
        // Not in the map are the files the constructor makes directly. Of these only MODULE.EXE is
        // one of our installers, with its archive gone, and so counts as damaged rather than
        // foreign.
        if (f == fixture.files.end()) {
            EXPECT_EQ(doc["status"], name == "MODULE.EXE" ? "damaged" : "no archive") << name;
            continue;
        }
        EXPECT_EQ(doc["kind"], f->second.wrap == Wrap::Dos    ? "DOS installer"
                               : f->second.wrap == Wrap::Host ? "Linux installer"
                                                              : "bare archive");
        // The archive starts right behind the module, hence at 0 for a bare archive.
        EXPECT_EQ(doc["archive"]["offset"], moduleSize(f->second.wrap));
        EXPECT_EQ(doc["archive"]["date_time"]["iso"], "1997-03-14T10:22:08");

        // The verbose listing: a name line, then the figures.
        Streams v = runStreams(QEZX, { name, "-v" }, fixture.dir.path());
        // Captures size, compressed size, date with time, and CRC. The columns before them and the
        // ratio must be there but are not compared.
        static const std::regex figures(
            R"(^ ?\d+  \S+ +(\d+) +(\d+) \d\.\d{3} (\d\d-\d\d-\d\d \d\d:\d\d:\d\d) ([0-9A-F]{8}) )");
        // Each row holds the name line at 0, then the four captures in the order of the pattern at
        // 1 to 4.
        std::vector<std::vector<std::string>> listed;
        std::istringstream vl(v.out);
        std::string previous, l;
        while (std::getline(vl, l)) {
            std::smatch m;
            if (std::regex_search(l, m, figures))
                listed.push_back({ previous, m[1], m[2], m[3], m[4] });
            // Set after the match, so that a figures line finds the line above it here, which
            // carries the name.
            previous = l;
        }
        const auto& entries = doc["entries"];
        // Has to be fatal, as the loop indexes the JSON array by the listing's length. For cut or
        // damaged files it also makes both outputs give up after the same number of entries.
        ASSERT_EQ(entries.size(), listed.size()) << name << "\n" << v.out;
        for (size_t i = 0; i < listed.size(); i++) {
            const auto& e = entries[i];
            std::string path = e["path"];
            // Only as much of the name line as the path is long gets compared, so whatever follows
            // the name there does not matter.
            EXPECT_EQ(path, listed[i][0].substr(0, path.size())) << name;
            EXPECT_EQ(std::to_string(e["size"].get<uint32_t>()), listed[i][1]);
            EXPECT_EQ(std::to_string(e["compressed_size"].get<uint32_t>()), listed[i][2]);
            std::string iso = e["date_time"]["iso"];
            // Brings the ISO form to the listing's: from "1997-03-14T10:22:08", substr(2, 8) is
            // "97-03-14" and substr(11) is "10:22:08".
            EXPECT_EQ(iso.substr(2, 8) + " " + iso.substr(11), listed[i][3]);
            EXPECT_EQ(e["crc32"], listed[i][4]);
            EXPECT_EQ(e["scrambled"], name == "LOCKED.EXE");
            EXPECT_EQ(e["header_offset"],
                      moduleSize(f->second.wrap) + f->second.archive.headers[i]);
        }
    }
    EXPECT_EQ(index, names.size());
}

// --json --test: each file's status is its --test verdict and each entry
// has its own; without --test only the headers are read, and a damaged
// entry's data leaves the status "ok".
TEST(QezxJson, WithTestGivesEachVerdict)
{
    if (!Fixture::possible())
        GTEST_SKIP() << "no DOS build (QEZSFX.EXE) here";
    Fixture fixture;
    struct Row {
        const char* file;
        const char* headersOnly;   // status without --test
        const char* tested;        // with it
        std::vector<const char*> verdicts;
    };
    const Row rows[] = {
        { "DOS.EXE", "ok", "ok", { "ok", "ok", "ok", "ok", "ok", "ok" } },
        { "LOCKED.EXE", "ok", "locked", { "locked", "locked", "locked", "locked", "locked", "locked" } },
        { "MIDDLE.EXE", "ok", "damaged", { "ok", "ok", "crc_mismatch", "ok", "ok", "ok" } },
        { "CUT.EXE", "damaged", "damaged", { "ok", "ok", "ok", "bad_data" } },
        { "TEXT.TXT", "no archive", "no archive", {} },
        { "NOSUCH", "unreadable", "unreadable", {} },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        for (bool test : { false, true }) {
            std::vector<std::string> args = { "--json", r.file };
            if (test)
                args.insert(args.begin(), "--test");
            Streams s = runStreams(QEZX, args, fixture.dir.path());
            nlohmann::json doc = nlohmann::json::parse(s.out);
            EXPECT_EQ(doc["status"], test ? r.tested : r.headersOnly) << s.out;
            if (!test || r.verdicts.empty())
                continue;
            ASSERT_EQ(doc["entries"].size(), r.verdicts.size()) << s.out;
            for (size_t i = 0; i < r.verdicts.size(); i++)
                EXPECT_EQ(doc["entries"][i]["verdict"], r.verdicts[i]) << i;
        }
    }
    // The exit status is --test's over all of them.
    Streams all = runStreams(QEZX, { "--json", "--test", "--password=secret", "LOCKED.EXE", "DOS.EXE" },
                             fixture.dir.path());
    EXPECT_EQ(all.code, 0) << all.err;
    Streams wrong = runStreams(QEZX, { "--json", "--test", "--password=wrong", "LOCKED.EXE" }, fixture.dir.path());
    EXPECT_EQ(wrong.code, 4);
    EXPECT_EQ(nlohmann::json::parse(wrong.out)["status"], "locked");
}

// Names are CP437 bytes: UTF-8 text for scripts, and the stored bytes.
TEST(QezxJson, NamesAreDecodedFromTheDosCodePageAndKeptAsBytes)
{
    Scratch dir;
    // In CP437, 0x82 is é, 0x8E is Ä and 0x9A is Ü. A hex escape in C++ swallows every hex digit
    // behind it, so each one here is followed by a character that is none, such as '.', a space or
    // a backslash.
    qez::writeFile(dir / "A.QEZ", archiveOf({ storedFile("CAF\x82.TXT", "x"),
                                              storedFile("\x8E\\\x9A.TXT", "y") },
                                            "Caf\x82 \"quoted\"\n"));
    Streams s = runStreams(QEZX, { "--json", "A.QEZ" }, dir.path());
    ASSERT_EQ(s.code, 0) << s.err;
    nlohmann::json doc = nlohmann::json::parse(s.out);
    EXPECT_EQ(doc["entries"][0]["name"], "CAF\u00E9.TXT");
    // The stored bytes in lower-case hex: 82 stays 82 here, while the name beside it carries the
    // decoded é.
    EXPECT_EQ(doc["entries"][0]["name_hex"], "434146822e545854");
    // The separator stays the stored backslash in JSON, whereas --list prints '/'.
    EXPECT_EQ(doc["entries"][1]["path"], "\u00C4\\\u00DC.TXT");
    EXPECT_EQ(doc["archive"]["comment"], "Caf\u00E9 \"quoted\"\n");
}

// Names cross to the host in UTF-8: a stored CAF\x82.TXT is written as
// CAF\u00E9.TXT, a typed caf\u00E9.txt selects it and a typed folder is the
// folder of that name, also one no DOS name stands for.
TEST(QezxNames, TypedAndWrittenInUtf8)
{
    Scratch dir;
    qez::writeFile(dir / "A.QEZ", archiveOf({ storedFile("CAF\x82.TXT", "x"), storedFile("OTHER.TXT", "y") }));
    fs::create_directories(dir / "d\xC3\xA9");
    Streams s = runStreams(QEZX, { "A.QEZ", "-x", "-y", "d\xC3\xA9/", "caf\xC3\xA9.txt" }, dir.path());
    EXPECT_EQ(s.code, 0) << s.out << s.err;
    EXPECT_EQ(dir.read("d\xC3\xA9/CAF\xC3\xA9.TXT"), "x");
    EXPECT_FALSE(dir.exists("d\xC3\xA9/OTHER.TXT"));
    Streams many = runStreams(QEZX, { "--extract=\xE6\x97\xA5", "A.QEZ" }, dir.path());
    EXPECT_EQ(many.code, 0) << many.out << many.err;
    EXPECT_EQ(dir.read("\xE6\x97\xA5/A/OTHER.TXT"), "y");
    EXPECT_EQ(dir.read("\xE6\x97\xA5/A/CAF\xC3\xA9.TXT"), "x");
}

// Salvage: the five entries around a damaged third come out as they were,
// the third never under its name; the module itself still stops.
TEST(QezxSalvage, KeepsEveryEntryWhoseCrcHolds)
{
    // The two kinds of damage are met differently. In MIDDLE.EXE the header is sound and just the
    // data fail; in HEADER.EXE the entry cannot be read at all and the next header has to be
    // found.
    for (const char* name : { "MIDDLE.EXE", "HEADER.EXE" }) {
        if (!Fixture::possible())
        GTEST_SKIP() << "no DOS build (QEZSFX.EXE) here";
    Fixture fixture;
        const Built& b = fixture.files.at(name).archive;
        Streams s = runStreams(QEZX, { "--salvage", name, "-x", "-y", "out/" }, fixture.dir.path());
        // Salvage that saves five of six entries still reports failure, so a script cannot take
        // the result for a complete one.
        EXPECT_EQ(s.code, 1) << name << "\n" << s.out << s.err;
        std::vector<std::string> expected;
        for (size_t i = 0; i < sixContents().size(); i++) {
            std::string rel = sixContents()[i].name;
            for (char& c : rel)
                if (c == '\\')
                    c = '/';
            // The damaged entry must leave no file under its own name, not even a partial one.
            if (i == 2) {
                EXPECT_FALSE(fixture.dir.exists("out/" + rel)) << name;
                continue;
            }
            EXPECT_EQ(fixture.dir.read("out/" + rel), sixContents()[i].data) << name << " " << rel;
        }
        // The gap runs from the third header to the fourth: header and data together, as file
        // offsets behind the DOS module.
        size_t from = moduleSize(Wrap::Dos) + b.headers[2];
        size_t to = moduleSize(Wrap::Dos) + b.headers[3];
        if (std::string(name) == "HEADER.EXE") {
            EXPECT_NE(s.err.find("qezx: HEADER.EXE: skipped offsets " + std::to_string(from) +
                                 " to " + std::to_string(to) + " (header CRC-32 mismatch)\n"),
                      std::string::npos)
                << s.err;
        } else {
            EXPECT_NE(s.err.find("qezx: MIDDLE.EXE: entry THIRD.TXT: damaged (CRC-32 mismatch), "
                                 "not extracted\n"),
                      std::string::npos)
                << s.err;
        }
        // The summary counts the loss in its own unit: bytes where no entry could be read, entries
        // where one was read but its data failed.
        EXPECT_NE(s.err.find(std::string(name) == "HEADER.EXE"
                                 ? "; salvaged 5 entries; skipped " + std::to_string(to - from) + " bytes\n"
                                 : "; salvaged 5 entries; left out 1 entry with bad data\n"),
                  std::string::npos)
            << s.err;

        Streams test = runStreams(QEZX, { "--test", "--salvage", name }, fixture.dir.path());
        EXPECT_EQ(test.code, 1);
        // rfind with position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(test.out.rfind(std::string(name) + ": damaged: ", 0), 0u) << test.out;

        // Without salvage the run ends at the damaged header, as the module's.
        Streams plain = runStreams(QEZX, { name, "-t" }, fixture.dir.path());
        EXPECT_EQ(plain.code, 1);
    }
}

// A 32-bit field of the basic header at h rewritten, its header CRC-32
// made right again: damage that the header check does not see.
void setHeaderField(Bytes& b, size_t h, size_t field, uint32_t value)
{
    size_t size = b[h + 2] | b[h + 3] << 8;
    for (int k = 0; k < 4; k++)
        b[h + 4 + field + k] = (uint8_t)(value >> (8 * k));
    uint32_t crc = qez::crc32(&b[h + 4], size);
    for (int k = 0; k < 4; k++)
        b[h + 4 + size + k] = (uint8_t)(crc >> (8 * k));
}

const size_t COMPRESSED_SIZE_FIELD = 12;

// Salvage only moves forward and always ends: sizes that lead back (a
// wrapped one) or past the end, an installer stored among the files with
// the header before it damaged, a cut. Each run ends within its time, the
// sound entries come out and no range or figure runs backwards.
TEST(QezxSalvage, OnlyMovesForwardAndEnds)
{
    Scratch dir;
    struct Case {
        const char* name;
        Built archive;
        std::vector<std::string> good;   // entries that come out, in order
    };
    std::vector<Case> cases;
    {
        Built b = build();  // the third says its data ends 30 bytes before its header
        setHeaderField(b.bytes, b.headers[2], COMPRESSED_SIZE_FIELD,
                       (uint32_t)(0x100000000ull - (b.data[2].first - b.headers[2]) - 30));
        cases.push_back({ "WRAP.QEZ", b, { "FIRST.TXT", "SECOND.BIN", "DOCS\\FOURTH.TXT", "FIFTH.TXT", "SIXTH.DAT" } });
    }
    {
        Built b = build();  // the second's size leads past the end
        setHeaderField(b.bytes, b.headers[1], COMPRESSED_SIZE_FIELD, 0x7FFFFF00);
        cases.push_back({ "PAST.QEZ", b, { "FIRST.TXT", "THIRD.TXT", "DOCS\\FOURTH.TXT", "FIFTH.TXT", "SIXTH.DAT" } });
    }
    cases.push_back({ "CUT.QEZ", truncated(), { "FIRST.TXT", "SECOND.BIN", "THIRD.TXT" } });

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qez::writeFile(dir / c.name, c.archive.bytes);
        fs::create_directories(dir / ("out/" + std::string(c.name)));
        Streams x = runStreams("/usr/bin/timeout", { "20", QEZX, "--salvage", c.name, "-x", "-y",
                                                     "out/" + std::string(c.name) + "/" }, dir.path());
        EXPECT_EQ(x.code, 1) << x.out << x.err;
        for (const std::string& name : c.good) {
            size_t i = 0;
            while (sixContents()[i].name != name)
                i++;
            std::string rel = name;
            std::replace(rel.begin(), rel.end(), '\\', '/');
            EXPECT_EQ(dir.read("out/" + std::string(c.name) + "/" + rel), sixContents()[i].data) << rel;
        }
        EXPECT_NE(x.out.find("\n     " + std::to_string(c.good.size()) + " file(s)\n"), std::string::npos) << x.out;
        // Ranges run forward and the bytes skipped fit in the file.
        static const std::regex range(R"(skipped offsets (\d+) to (\d+) )"), bytes(R"(skipped (\d+) bytes)");
        for (std::sregex_iterator it(x.err.begin(), x.err.end(), range), end; it != end; ++it)
            EXPECT_LT(std::stoull((*it)[1]), std::stoull((*it)[2])) << x.err;
        std::smatch m;
        if (std::regex_search(x.err, m, bytes))
            EXPECT_LE(std::stoull(m[1]), c.archive.bytes.size()) << x.err;

        Streams t = runStreams("/usr/bin/timeout", { "20", QEZX, "--test", "--salvage", c.name }, dir.path());
        EXPECT_EQ(t.code, 1) << t.out << t.err;
        // Standard output gets the sound entries' data and what the damaged
        // ones gave as they were read: bounded by the entries and the file.
        Streams p = runStreams("/bin/sh", { "-c", "timeout 20 \"$0\" -p --salvage \"$1\" | wc -c", QEZX, c.name },
                               dir.path());
        size_t good = 0;
        for (const std::string& name : c.good)
            for (const Content& k : sixContents())
                if (k.name == name)
                    good += k.data.size();
        EXPECT_GE(std::stoull(p.out), good) << p.err;
        size_t all = 0;
        for (const Content& k : sixContents())
            all += k.data.size();
        EXPECT_LE(std::stoull(p.out), all + c.archive.bytes.size()) << p.err;
    }
}

// An installer stored among the files, the header before it damaged: the
// search meets the inner archive's headers, takes none of its main header
// or end marker for the installer's own, goes on to the outer entries
// behind it and says that two entries of one name were salvaged.
TEST(QezxSalvage, IsNotFooledByAnArchiveInside)
{
    Scratch dir;
    Bytes inner = archiveOf({ storedFile("README.TXT", "the inner readme\n") });
    qez::ArchiveWriter w;
    w.mainHeader(testMainHeader(""));
    size_t firstHeader = w.bytes().size();
    w.entry(storedFile("SETUP.EXE", std::string(inner.begin(), inner.end())));
    w.entry(storedFile("README.TXT", "the outer readme\n"));
    w.entry(storedFile("AFTER.TXT", "after\n"));
    w.endMarker();
    Bytes b = w.bytes();
    b[firstHeader + 10] ^= 0x01;   // SETUP.EXE's header fails its CRC-32
    qez::writeFile(dir / "OUTER.QEZ", b);
    fs::create_directories(dir / "out");
    Streams s = runStreams("/usr/bin/timeout", { "20", QEZX, "--salvage", "OUTER.QEZ", "-x", "-y", "out/" },
                           dir.path());
    EXPECT_EQ(s.code, 1) << s.out << s.err;
    EXPECT_EQ(dir.read("out/README.TXT"), "the outer readme\n");
    EXPECT_EQ(dir.read("out/AFTER.TXT"), "after\n");
    EXPECT_FALSE(dir.exists("out/SETUP.EXE"));
    EXPECT_NE(s.err.find("two entries named README.TXT salvaged"), std::string::npos) << s.err;
    EXPECT_NE(s.err.find("a main header after the first"), std::string::npos) << s.err;
    EXPECT_NE(s.err.find("(an end marker before the end of the file)"), std::string::npos) << s.err;
}

// --extract=DIR: each installer into a folder of its own name, with the
// module's rules; the exit status sums the files up.
TEST(QezxExtractMany, EachFileIntoItsOwnFolder)
{
    if (!Fixture::possible())
        GTEST_SKIP() << "no DOS build (QEZSFX.EXE) here";
    Fixture fixture;
    Streams s = runStreams(QEZX, { "--extract=dest", "DOS.EXE", "BARE.QEZ", "LOCKED.EXE", "TEXT.TXT" },
                           fixture.dir.path());
    EXPECT_EQ(s.code, 4) << s.out << s.err;
    EXPECT_EQ(s.out, "DOS.EXE: OK, 6 entries into dest/DOS/\n"
                     "BARE.QEZ: OK, 6 entries into dest/BARE/\n"
                     "LOCKED.EXE: locked: password needed (6 entries skipped as scrambled; give "
                     "-gPASSWORD)\n"
                     "TEXT.TXT: no QEZ archive (not an installer)\n");
    for (const char* folder : { "dest/DOS/", "dest/BARE/" })
        for (const Content& c : sixContents()) {
            std::string rel = c.name;
            std::replace(rel.begin(), rel.end(), '\\', '/');
            EXPECT_EQ(fixture.dir.read(folder + rel), c.data) << folder << rel;
        }
    EXPECT_FALSE(fixture.dir.exists("dest/LOCKED/FIRST.TXT"));

    Streams again = runStreams(QEZX, { "--extract=dest", "--password=secret", "LOCKED.EXE", "TEXT.TXT" },
                               fixture.dir.path());
    EXPECT_EQ(again.code, 3) << again.out << again.err;
    EXPECT_EQ(fixture.dir.read("dest/LOCKED/FIRST.TXT"), "the first entry\n");

    // Two files of one stem: each in the folder of its whole name.
    fs::copy_file(fixture.dir / "DOS.EXE", fixture.dir / "GAME.EXE");
    fs::copy_file(fixture.dir / "BARE.QEZ", fixture.dir / "GAME.QEZ");
    Streams stems = runStreams(QEZX, { "--extract=dest3", "GAME.EXE", "GAME.QEZ" }, fixture.dir.path());
    EXPECT_EQ(stems.code, 0) << stems.out << stems.err;
    EXPECT_EQ(stems.out, "GAME.EXE: OK, 6 entries into dest3/GAME.EXE/\n"
                         "GAME.QEZ: OK, 6 entries into dest3/GAME.QEZ/\n");
    EXPECT_EQ(fixture.dir.read("dest3/GAME.QEZ/FIFTH.TXT"), "fifth\n");

    // Two files that would share a folder: the second is refused.
    Streams twice = runStreams(QEZX, { "--extract=dest2", "DOS.EXE", "./DOS.EXE" }, fixture.dir.path());
    EXPECT_EQ(twice.code, 1);
    EXPECT_NE(twice.out.find("./DOS.EXE: not extracted: dest2/DOS/ is also an earlier FILE's folder\n"),
              std::string::npos)
        << twice.out;
}

// --extract keeps what is already there unless told: the file's line says
// how many were kept, and that is exit status 1; --overwrite replaces,
// --update replaces only what is older than its entry.
TEST(QezxExtractMany, KeepsExistingFilesUnlessTold)
{
    if (!Fixture::possible())
        GTEST_SKIP() << "no DOS build (QEZSFX.EXE) here";
    struct Row {
        const char* label;
        const char* option;     // "" for none
        const char* mtime;      // of the edited FIRST.TXT, for touch -d
        int code;
        std::string line;
        bool replaced;          // FIRST.TXT holds the entry's data again
    };
    const Row rows[] = {
        { "kept by default", "", "2030-01-01", 1,
          "DOS.EXE: kept 1 existing file in dest/DOS/, extracted 5 entries (--overwrite or --update replaces them)\n",
          false },
        { "kept by default, older too", "", "1990-01-01", 1, "DOS.EXE: kept 1 existing file", false },
        { "overwritten", "--overwrite", "2030-01-01", 0, "DOS.EXE: OK, 6 entries into dest/DOS/\n", true },
        { "updated when older", "--update", "1990-01-01", 0, "DOS.EXE: OK, 6 entries into dest/DOS/\n", true },
        { "kept when newer", "--update", "2030-01-01", 0,
          "DOS.EXE: OK, 5 entries into dest/DOS/ (1 existing file kept: not older)\n", false },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        Fixture fixture;
        fixture.dir.write("dest/DOS/FIRST.TXT", "my own edit\n");
        ASSERT_EQ(std::system(("touch -d " + std::string(r.mtime) + " '" + (fixture.dir / "dest/DOS/FIRST.TXT") + "'").c_str()), 0);
        std::vector<std::string> args = { "--extract=dest", "DOS.EXE" };
        if (*r.option)
            args.insert(args.begin() + 1, r.option);
        Streams s = runStreams(QEZX, args, fixture.dir.path());
        EXPECT_EQ(s.code, r.code) << s.out << s.err;
        if (r.line.back() == '\n')
            EXPECT_EQ(s.out, r.line);
        else
            EXPECT_EQ(s.out.rfind(r.line, 0), 0u) << s.out;
        EXPECT_EQ(fixture.dir.read("dest/DOS/FIRST.TXT"), r.replaced ? "the first entry\n" : "my own edit\n");
        EXPECT_EQ(fixture.dir.read("dest/DOS/FIFTH.TXT"), "fifth\n");
    }
    Streams s = runStreams(QEZX, { "--overwrite", "DOS.EXE", "-t" });
    EXPECT_EQ(s.code, 2);
    EXPECT_EQ(s.err, "qezx: --overwrite and --update go with --extract\nTry 'qezx --help' for more information.\n");
}

// qezx's own --extract never leaves a damaged entry under its name: a
// CRC-32 mismatch, a cut, a wrong password; the sound entries come out.
TEST(QezxExtractMany, NoDamagedEntryUnderItsName)
{
    if (!Fixture::possible())
        GTEST_SKIP() << "no DOS build (QEZSFX.EXE) here";
    Fixture fixture;
    struct Row {
        std::vector<std::string> args;
        const char* folder;
        int code;
        std::vector<size_t> written;   // of sixContents(); the others are absent
    };
    const Row rows[] = {
        { { "--extract=d1", "MIDDLE.EXE" }, "d1/MIDDLE/", 1, { 0, 1, 3, 4, 5 } },
        { { "--extract=d2", "CUT.EXE" }, "d2/CUT/", 1, { 0, 1, 2 } },
        { { "--extract=d3", "--password=wrong", "LOCKED.EXE" }, "d3/LOCKED/", 4, {} },
        { { "--extract=d4", "--salvage", "HEADER.EXE" }, "d4/HEADER/", 1, { 0, 1, 3, 4, 5 } },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.folder);
        Streams s = runStreams(QEZX, r.args, fixture.dir.path());
        EXPECT_EQ(s.code, r.code) << s.out << s.err;
        for (size_t i = 0; i < sixContents().size(); i++) {
            std::string rel = sixContents()[i].name;
            std::replace(rel.begin(), rel.end(), '\\', '/');
            bool wanted = std::find(r.written.begin(), r.written.end(), i) != r.written.end();
            EXPECT_EQ(fixture.dir.exists(r.folder + rel), wanted) << rel;
            if (wanted)
                EXPECT_EQ(fixture.dir.read(r.folder + rel), sixContents()[i].data) << rel;
        }
        for (const std::string& f : fixture.dir.tree())
            EXPECT_EQ(f.find("/."), std::string::npos) << "a temporary file left: " << f;
    }
}

// Usage errors end with 2, apart from the 1 and 3 that speak about files. The file A is not
// created here: the wrong combination is reported whether or not it exists.
TEST(QezxCommandLine, OptionsThatDoNotGoTogether)
{
    struct Usage {
        std::vector<std::string> args;
        std::string err;
    };
    const Usage usages[] = {
        { { "--test", "--list", "A" }, "qezx: --test, --list, --json, --extract and --to-stdout exclude each other\n" },
        { { "--extract", "A" }, "qezx: --extract needs a folder (--extract=DIR)\n" },
        { { "--built-in", "--test", "A" }, "qezx: --built-in goes with one FILE and the installer's own command line\n" },
        { { "--salvage", "--json", "A" }, "qezx: --salvage goes with -t, -e, -x, --test, --extract or --to-stdout\n" },
        { { "--password=x", "A", "-t" }, "qezx: --password goes with --test, --extract and --to-stdout (give -gWORD)\n" },
        { { "--test" }, "qezx: missing FILE\n" },
    };
    for (const auto& u : usages) {
        Streams s = runStreams(QEZX, u.args);
        EXPECT_EQ(s.code, 2) << u.err;
        // The table holds just the first line of each message; the hint at --help is common to all
        // and added here.
        EXPECT_EQ(s.err, u.err + "Try 'qezx --help' for more information.\n");
    }
}

} // namespace
