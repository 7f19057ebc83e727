// An outside check of the compressed stream: the streams of qezpack's
// compressor, wrapped as "-lh7-" members of a minimal LZH archive, must
// pass the CRC test of an LZH tool (lhasa) that shares nothing with us.
#include "qezlib/compress.h"
#include "support/lzhwrap.h"
#include "support/harness.h"
#include "support/sample_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

using namespace qeztest;

namespace {

const char* const LHASA = "/usr/bin/lhasa";

Bytes prose(size_t n)
{
    return wordText(n, 11, {"Extracting ", "the ", "window ", "OK\r\n", "is ", "also ",
                            "the ", "output ", "buffer", ", ", "data ", "error!\r\n"});
}

qez::LzhMember member(const std::string& name, Bytes data, int level = 9)
{
    qez::LzhMember m;
    m.name = name;
    m.stream = qez::compress(data.data(), data.size(), qez::CompressOptions{level});
    m.original = std::move(data);
    return m;
}

int testedCount(const std::string& out)
{
    int n = 0;
    for (size_t at = 0; (at = out.find("- Tested", at)) != std::string::npos; at++)
        n++;
    return n;
}

class Lh7Stream : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(access(LHASA, X_OK), 0) << "lhasa is missing: run scripts/deps.sh";
    }
    RunResult lhasaTest(const std::vector<qez::LzhMember>& members)
    {
        qez::writeFile(dir / "check.lzh", qez::lzhArchive(members));
        RunOptions o;
        o.args = {"t", dir / "check.lzh"};
        o.cwd = dir.path();
        return run(LHASA, o);
    }
    Scratch dir;
};

TEST_F(Lh7Stream, LhasaAcceptsOurStreams)
{
    Bytes twoWindows = prose(2 * 26624 + 5000);
    Bytes far = randomBytes(26624, 3);  // repeats at exactly the window's distance
    far.insert(far.end(), far.begin(), far.end());
    Bytes pattern;
    for (int i = 0; i < 400000; i++)
        pattern.push_back((uint8_t)(i % 251 < 200 ? 0 : i * 7));
    Bytes program = qez::readFile(QEZPACK);  // a real executable, cut to 300 kB
    program.resize(std::min<size_t>(program.size(), 300000));
    std::vector<qez::LzhMember> members = {
        member("empty", {}),
        member("one", {0x5A}),
        member("window", prose(26624)),
        member("window1", prose(26625)),
        member("prose", twoWindows),
        member("noise", randomBytes(200000, 1)),
        member("zeros", Bytes(300000, 0)),
        member("pattern", pattern),
        member("far", far),
        member("program", program),
    };
    RunResult r = lhasaTest(members);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(testedCount(r.out), (int)members.size()) << r.out;
    EXPECT_EQ(r.out.find("error"), std::string::npos) << r.out;
}

TEST_F(Lh7Stream, LhasaAcceptsEveryLevel)
{
    Bytes program = qez::readFile(QEZPACK);
    program.resize(std::min<size_t>(program.size(), 100000));
    Bytes far = randomBytes(26624, 4);
    far.insert(far.end(), far.begin(), far.end());
    std::vector<qez::LzhMember> members;
    for (int level = qez::MIN_LEVEL; level <= qez::MAX_LEVEL; level++) {
        const std::string l = std::to_string(level);
        members.push_back(member("prose" + l, prose(60000), level));
        members.push_back(member("program" + l, program, level));
        members.push_back(member("far" + l, far, level));
    }
    RunResult r = lhasaTest(members);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(testedCount(r.out), (int)members.size()) << r.out;
    EXPECT_EQ(r.out.find("error"), std::string::npos) << r.out;
}

TEST_F(Lh7Stream, LhasaCatchesADamagedStream)
{
    // The check itself must be able to fail: one flipped bit in the middle
    // of a stream shows as an error.
    qez::LzhMember m = member("prose", prose(100000));
    m.stream[m.stream.size() / 2] ^= 0x08;
    RunResult r = lhasaTest({m});
    EXPECT_NE(r.code, 0) << r.out;
    EXPECT_EQ(testedCount(r.out), 0) << r.out;
}

} // namespace
