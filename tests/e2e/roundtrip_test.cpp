// Round trips: files packed by qezpack, tested by the module with command t.
// Entries of the sizes around the window, random, repetitive, text and
// binary data, plain and garbled, stored where they would not shrink and
// compressed when the method is forced; and every method value 1 to 255.
#include "support/harness.h"
#include "support/sample_data.h"

#include <gtest/gtest.h>


using namespace qeztest;

namespace {

struct File {
    std::string name;
    Bytes data;
};

Bytes textBytes(size_t n)
{
    return wordText(n, 1997, { "Extracting ", "the ", "window ", "is ", "also ", "the ",
                               "output ", "buffer", ".\r\n", "Testing ", "OK   ", "\n" });
}

Bytes repetitive(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = (uint8_t)("ABCABD"[i % 6] + (i / 50000));
    return b;
}

std::vector<File> files()
{
    Bytes binary = qez::readFile(MODULE);
    binary.resize(std::min<size_t>(binary.size(), 300000));
    return {
        { "EMPTY.TXT", {} },
        { "ONE.BIN", { 0x8F } },
        { "WINDOW.BIN", randomBytes(26624, 1) },
        { "WINDOW1.TXT", textBytes(26625) },
        { "RANDOM.BIN", randomBytes(100000, 2) },
        { "REPEAT.BIN", repetitive(200000) },
        { "TEXT.TXT", textBytes(300000) },
        { "MODULE.BIN", binary },
    };
}

// The output after the archive date line (the date is the packing time).
std::string afterDate(const std::string& out)
{
    size_t at = out.find("Archive date      : ");
    if (at == std::string::npos)
        return out;
    size_t eol = out.find('\n', at);
    return out.substr(eol + 1);
}

struct PackCase {
    const char* label;
    std::vector<std::string> packArgs;
    std::vector<std::string> testArgs;
};

class RoundTrip : public ::testing::TestWithParam<PackCase> {};

TEST_P(RoundTrip, EveryEntryTestsOk)
{
    const PackCase& c = GetParam();
    Scratch dir;
    std::vector<std::string> args = c.packArgs;
    args.insert(args.end(), { "--sfx", MODULE, "-C", dir.path(), dir / "SETUP.EXE" });
    std::string expected;
    for (const File& f : files()) {
        qez::writeFile(dir / f.name, f.data);
        args.push_back(f.name);
        expected += "Testing " + f.name + "\nOK   \n";
    }
    expected += "     8 file(s)\n";
    RunResult pack = run(QEZPACK, args);
    ASSERT_EQ(pack.code, 0) << pack.out;
    RunResult r = run(dir / "SETUP.EXE", c.testArgs);
    EXPECT_EQ(afterDate(r.out), expected);
    EXPECT_EQ(r.code, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RoundTrip,
    ::testing::Values(PackCase{ "default_method", {}, { "-ti" } },
                      PackCase{ "forced_method_1", { "--method", "1" }, { "-ti" } },
                      PackCase{ "garbled", { "--password", "Open sesame", "--modifier", "201" },
                                { "-ti", "-gOpen sesame" } },
                      PackCase{ "garbled_method_1", { "--method", "1", "--password", "x", "--modifier", "7" },
                                { "-ti", "-gx" } }),
    [](const auto& info) { return std::string(info.param.label); });

// The compressor of qezpack, in every method value: the module decodes them
// all by the one scheme.
TEST(RoundTripMethods, EveryMethodFrom1To255)
{
    std::vector<qez::Entry> entries;
    std::string expected;
    Bytes text = textBytes(6000);
    for (int method = 1; method <= 255; method++) {
        qez::Entry e = storedFile("M" + std::to_string(method), "");
        e.header.method = (uint8_t)method;
        e.data = Bytes(text.begin() + method * 10, text.end());
        if (method % 2)
            e.password = "odd";
        entries.push_back(e);
        expected += "Testing M" + std::to_string(method) + "\nOK   \n";
    }
    expected += "   255 file(s)\n";
    Scratch dir;
    makeInstaller(dir / "SETUP.EXE", archiveOf(entries));
    RunResult r = run(dir / "SETUP.EXE", { "-ti", "-godd" });
    EXPECT_EQ(afterDate(r.out), expected);
    EXPECT_EQ(r.code, 0);
}

} // namespace

namespace {

// Every level of the compressor: the module decodes what each one makes,
// across the window's edges, in near-random and in repetitive data.
TEST(RoundTripLevels, EveryLevelTestsOk)
{
    std::vector<qez::Entry> entries;
    std::string expected;
    Bytes binary = qez::readFile(MODULE);
    binary.resize(std::min<size_t>(binary.size(), 120000));
    Bytes far = randomBytes(26624, 5);  // repeats at exactly the window's distance
    far.insert(far.end(), far.begin(), far.end());
    const std::vector<File> data = {
        { "TEXT", textBytes(70000) },
        { "BIN", binary },
        { "FAR", far },
        { "RUNS", repetitive(120000) },
    };
    for (int level = qez::MIN_LEVEL; level <= qez::MAX_LEVEL; level++) {
        for (const File& f : data) {
            const std::string name = f.name + std::to_string(level);
            qez::Entry e = storedFile(name, "");
            e.header.method = 1;
            e.data = f.data;
            e.compression.level = level;
            entries.push_back(e);
            expected += "Testing " + name + "\nOK   \n";
        }
    }
    expected += "    " + std::to_string(entries.size()) + " file(s)\n";
    Scratch dir;
    makeInstaller(dir / "SETUP.EXE", archiveOf(entries));
    RunResult r = run(dir / "SETUP.EXE", { "-ti" });
    EXPECT_EQ(afterDate(r.out), expected);
    EXPECT_EQ(r.code, 0);
}

} // namespace
