// Command t end to end: stored and compressed entries, garbled with the
// right and the wrong password, CRC failures and the error count, switch K,
// the refusals, and damaged compressed data with its fatal texts.
#include "support/bitstream.h"
#include "support/harness.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace qeztest;

namespace {

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A compressed entry whose stream comes from the test-side writer.
qez::Entry packedFile(const std::string& name, const Bytes& data, uint8_t method = 1)
{
    qez::Entry e = storedFile(name, "");
    e.data = data;
    e.header.method = method;
    e.raw = encodeData(data);
    return e;
}

qez::Entry garbled(qez::Entry e, const std::string& password, uint8_t modifier)
{
    e.header.passwordModifier = modifier;
    e.password = password;
    e.raw = qez::garble(e.raw ? *e.raw : e.data, password, modifier);
    return e;
}

qez::Entry withCrc(qez::Entry e, uint32_t crc)
{
    e.header.fileCrc = crc;
    return e;
}

qez::Entry fromHost(qez::Entry e, uint8_t host)
{
    e.header.hostOs = host;
    return e;
}

qez::Entry withRaw(qez::Entry e, const Bytes& raw)
{
    e.raw = raw;
    return e;
}

const std::string TEXT =
    "Every decoded byte passes the sink, which folds it into the CRC.\n"
    "Every decoded byte passes the sink, which folds it into the CRC.\n";

Bytes binaryData()
{
    Bytes b(70000);
    for (size_t i = 0; i < b.size(); i++)
        b[i] = (uint8_t)((i * i) >> 7 ^ i);
    return b;
}

// A block that claims four symbols whose symbol code is half a code.
Bytes badTable()
{
    BitWriter w;
    w.put(4, 16);                           // four symbols
    w.put(0, 5).put(4, 5);                  // length code: single code 4 (length 2)
    w.put(1, 9);                            // symbol code: count 1, length 2 alone
    w.put(0, 5).put(0, 5);                  // position code: single code 0
    return w.bytes();
}

// One literal in single-code form; whatever follows comes from zero bits.
Bytes oneLiteralBlock()
{
    BitWriter w;
    w.put(1, 16).put(0, 5).put(0, 5).put(0, 9).put('q', 9).put(0, 5).put(0, 5);
    return w.bytes();
}

struct TestCase {
    const char* label;
    std::vector<qez::Entry> (*entries)();
    std::vector<std::string> args;
    std::string expected;   // after {HEAD} and the archive date
    int code;
    const std::string* module = &MODULE;
};

void PrintTo(const TestCase& c, std::ostream* os) { *os << c.label; }

std::vector<TestCase> cases()
{
    return {
        { "stored", [] { return std::vector<qez::Entry>{ storedFile("README.TXT", "hello\n"),
                                                         storedFile("DOCS\\EMPTY.TXT", "") }; },
          { "-ti" }, "Testing README.TXT\nOK   \nTesting DOCS\\EMPTY.TXT\nOK   \n     2 file(s)\n", 0 },
        { "compressed", [] { return std::vector<qez::Entry>{ packedFile("A.TXT", bytesOf(TEXT)),
                                                             packedFile("B.BIN", binaryData()),
                                                             packedFile("EMPTY", {}) }; },
          { "-ti" }, "Testing A.TXT\nOK   \nTesting B.BIN\nOK   \nTesting EMPTY\nOK   \n     3 file(s)\n", 0 },
        { "switch_k", [] { return std::vector<qez::Entry>{ packedFile("A.TXT", bytesOf(TEXT)),
                                                           storedFile("S", "stored") }; },
          { "-tik" }, "Testing A.TXT\n       130 bytes, OK   \nTesting S\n         6 bytes, OK   \n     2 file(s)\n", 0 },
        { "crc_failures_are_counted",
          [] { return std::vector<qez::Entry>{ withCrc(storedFile("A", "a"), 1),
                                               storedFile("B", "b"),
                                               withCrc(packedFile("C", bytesOf(TEXT)), 0x12345678) }; },
          { "-ti" },
          "Testing A\nData error!\nTesting B\nOK   \nTesting C\nData error!\n     3 file(s)\n\nFound     2 error(s)!\n", 1 },
        { "garbled_right_password",
          [] { return std::vector<qez::Entry>{ garbled(storedFile("S.TXT", TEXT), "Sesame", 0xE1),
                                               garbled(packedFile("P.BIN", binaryData()), "Sesame", 0x3C) }; },
          { "-ti", "-gSesame" }, "Testing S.TXT\nOK   \nTesting P.BIN\nOK   \n     2 file(s)\n", 0 },
        { "garbled_stored_wrong_password",
          [] { return std::vector<qez::Entry>{ garbled(storedFile("S.TXT", TEXT), "Sesame", 0xE1) }; },
          { "-ti", "-gsesame" }, "Testing S.TXT\nData error!\n     1 file(s)\n\nFound     1 error(s)!\n", 1 },
        { "garbled_without_password",
          [] { return std::vector<qez::Entry>{ garbled(packedFile("P.BIN", binaryData()), "pw", 1),
                                               fromHost(garbled(storedFile("W", "w"), "pw", 1), qez::HOST_WIN95),
                                               storedFile("N", "n") }; },
          { "-ti" }, "File is encrypted, Skipped P.BIN\nFile is encrypted, Skipped W\nTesting N\nOK   \n     1 file(s)\n", 0 },
        { "win95_refused_without_long_names",
          [] { return std::vector<qez::Entry>{ fromHost(storedFile("LONG NAME.TXT", "x"), qez::HOST_WIN95),
                                               storedFile("N", "n") }; },
          { "-ti" }, "Requires WIN95 DOS support or -j option, Skipped LONG NAME.TXT\nTesting N\nOK   \n     1 file(s)\n", 0,
          &MODULE_DOS5 },
        { "win95_with_switch_j",
          [] { return std::vector<qez::Entry>{ fromHost(storedFile("LONG NAME.TXT", "x"), qez::HOST_WIN95) }; },
          { "-tij" }, "Testing LONG NAME.TXT\nOK   \n     1 file(s)\n", 0, &MODULE_DOS5 },
        { "win95_with_long_names",
          [] { return std::vector<qez::Entry>{ fromHost(storedFile("LONG NAME.TXT", "x"), qez::HOST_WIN95) }; },
          { "-ti" }, "Testing LONG NAME.TXT\nOK   \n     1 file(s)\n", 0 },
        { "names_show_control_bytes_as_question_marks",
          [] { return std::vector<qez::Entry>{ storedFile("A\x1b[2JB", "x"),
                                               garbled(storedFile("C\x07", "y"), "k", 0) }; },
          { "-ti" }, "Testing A?[2JB\nOK   \nFile is encrypted, Skipped C?\n     1 file(s)\n", 0 },
        { "directory_entry",
          [] {
              qez::Entry d = storedFile("DOCS", "");
              d.header.fileType = qez::FT_DIRECTORY;
              return std::vector<qez::Entry>{ d, storedFile("DOCS\\A", "a") };
          },
          { "-ti" }, "Testing DOCS\nOK   \nTesting DOCS\\A\nOK   \n     2 file(s)\n", 0 },
        { "bad_table", [] { return std::vector<qez::Entry>{ withRaw(packedFile("A", bytesOf("abcd")), badTable()) }; },
          { "-ti" }, "Testing A\n\nBad file data\n", 1 },
        { "position_beyond_the_window",
          [] { return std::vector<qez::Entry>{ withRaw(packedFile("A", bytesOf("abcd")),
                                                       encodeBlocks({ { literal('a'), match(3, 30000) } })) }; },
          { "-ti" }, "Testing A\n\nBad file data\n", 1 },
        { "two_gigabytes_from_zero_bits",
          [] {
              qez::Entry e = withRaw(packedFile("BOMB", bytesOf("q")), oneLiteralBlock());
              e.header.originalSize = 0x7FFFFFFF;
              return std::vector<qez::Entry>{ e };
          },
          { "-ti" }, "Testing BOMB\n\nBad file data\n", 1 },
        { "surplus_data_bytes_meet_the_next_header_read",
          [] {
              Bytes stream = encodeData(bytesOf(TEXT));
              stream.insert(stream.end(), { 0, 0, 0, 0 });
              return std::vector<qez::Entry>{ withRaw(packedFile("A", bytesOf(TEXT)), stream) };
          },
          { "-ti" }, "Testing A\nOK   \n\nBad archive header\n", 1 },
        { "compressed_data_cut_short",
          [] {
              Bytes stream = encodeData(binaryData());
              stream.resize(stream.size() / 2);
              return std::vector<qez::Entry>{ withRaw(packedFile("HALF", binaryData()), stream) };
          },
          { "-ti" }, "Testing HALF\n\nBad file data\n", 1 },
    };
}

class TestAction : public ::testing::TestWithParam<TestCase> {};

TEST_P(TestAction, GoldenOutput)
{
    const TestCase& c = GetParam();
    Scratch dir;
    std::string installer = dir / "SETUP.EXE";
    makeInstaller(installer, archiveOf(c.entries()), *c.module);
    RunResult r = run(installer, c.args);
    EXPECT_EQ(r.out, golden("{HEAD}" + DEFAULT_DATE_LINE + c.expected, installer));
    EXPECT_EQ(r.code, c.code);
}

INSTANTIATE_TEST_SUITE_P(Cases, TestAction, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.label); });

// The one case that sits through the real pause: a garbled entry whose
// tables come out bad under the wrong password.
TEST(TestActionPause, WrongPasswordOnCompressedDataPausesThenEnds)
{
    Scratch dir;
    std::string installer = dir / "SETUP.EXE";
    makeInstaller(installer, archiveOf({ garbled(packedFile("P.BIN", binaryData()), "Sesame", 0x3C) }));
    auto start = std::chrono::steady_clock::now();
    RunResult r = run(installer, { "-ti", "-gsesamE" });
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.out, golden("{HEAD}" + DEFAULT_DATE_LINE + "Testing P.BIN\n\nBad file data or bad password\n", installer));
    EXPECT_EQ(r.code, 1);
    EXPECT_GE(seconds, 5.0);   // the pause is part of the behaviour, not a speed figure
}

// The archive file ends inside compressed data: the missing bytes read as
// 0xFF. Cut behind the block count, the length code's count reads as 31,
// a bad table. Cut among the symbols of a block of four literals with
// 2-bit codes each, the ones decode as the last of them, four per byte, up
// to the entry's size: the verdict fails, and the next header lies past the
// end of the file.
TEST(TestActionCutArchive, MissingBytesOfAllOnesEndInABadTableOrTheVerdict)
{
    Bytes data(3000);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (uint8_t)"QEZ!"[i % 4];
    std::vector<Token> literals;
    for (uint8_t b : data)
        literals.push_back(literal(b));
    Bytes stream = encodeBlocks({ literals });
    struct Case { const char* label; size_t kept; std::string expected; };
    const std::vector<Case> cases = {
        { "cut_behind_the_block_count", 2, "Testing CUT\n\nBad file data\n" },
        { "cut_among_the_literals", stream.size() / 2,
          "Testing CUT\nData error!\n\nCan't read file!  Damaged file?\n" },
    };
    for (const Case& c : cases) {
        Scratch dir;
        std::string installer = dir / "SETUP.EXE";
        Bytes archive = archiveOf({ withRaw(packedFile("CUT", data), stream) });
        // Behind the data only the end-of-archive marker follows.
        archive.resize(archive.size() - 4 - (stream.size() - c.kept));
        makeInstaller(installer, archive);
        RunResult r = run(installer, { "-ti" });
        EXPECT_EQ(r.out, golden("{HEAD}" + DEFAULT_DATE_LINE + c.expected, installer)) << c.label;
        EXPECT_EQ(r.code, 1) << c.label;
    }
}

// Every method value other than 0 is decoded by the one scheme.
TEST(TestActionMethods, EveryNonZeroMethodDecodes)
{
    std::vector<qez::Entry> entries;
    for (int method = 1; method <= 255; method++)
        entries.push_back(packedFile("M" + std::to_string(method), bytesOf(TEXT + std::to_string(method)),
                                     (uint8_t)method));
    Scratch dir;
    std::string installer = dir / "SETUP.EXE";
    makeInstaller(installer, archiveOf(entries));
    RunResult r = run(installer, { "-ti" });
    std::string expected;
    for (int method = 1; method <= 255; method++)
        expected += "Testing M" + std::to_string(method) + "\nOK   \n";
    expected += "   255 file(s)\n";
    EXPECT_EQ(r.out, golden("{HEAD}" + DEFAULT_DATE_LINE + expected, installer));
    EXPECT_EQ(r.code, 0);
}

} // namespace
