// qezx, the host's reader, on DOS installers: what QEZSFX.EXE prints, its
// exit code and the files it extracts under DOSBox must be what qezx gives
// for the same installer on the host (CR LF and the module's path aside).
// The archives have no long names: DOSBox has no long-name calls.
#include "dosbox.h"
#include "support/recipes.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace dosbox;
using qeztest::archiveOf;
using qeztest::storedFile;

namespace fs = std::filesystem;

namespace {

const std::string QEZX = QEZX_PATH;

qez::Entry compressed(const std::string& name, const std::string& data)
{
    qez::Entry e = storedFile(name, data);
    e.header.method = 1;
    return e;
}

std::string lines(size_t n)
{
    std::string s;
    for (size_t i = 0; s.size() < n; i++)
        s += "line " + std::to_string(i * 7919 % 1000) + " of the sample\n";
    return s;
}

Bytes sample()
{
    return archiveOf({ storedFile("README.TXT", "read me\n"), compressed("DOCS\\GUIDE.TXT", lines(60000)),
                       compressed("DATA.BIN", std::string(5000, '\x01') + lines(3000)) },
                     "A sample installer\n");
}

Bytes text()
{
    qez::Entry a = storedFile("LINES.TXT", "one\ntwo\n");
    a.header.fileType = qez::FT_TEXT;
    qez::Entry b = compressed("MORE.TXT", lines(4000));
    b.header.fileType = qez::FT_TEXT;
    return archiveOf({ a, b });
}

Bytes errors()
{
    qez::Entry bad = storedFile("BAD.TXT", "bad\n");
    bad.header.fileCrc = 0x12345678;
    qez::Entry secret = compressed("SECRET.TXT", lines(2000));
    secret.password = "OPEN";
    return archiveOf({ bad, secret });
}

// Files under dir as the DOSBox runner names them: upper-cased relative
// paths with "\" between folders, folders with a trailing "\".
std::map<std::string, std::string> filesUnder(const fs::path& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        std::string rel = fs::relative(e.path(), dir).string();
        for (char& c : rel)
            c = c == '/' ? '\\' : (c >= 'a' && c <= 'z') ? (char)(c - 0x20) : c;
        files[e.is_directory() ? rel + "\\" : rel] = e.is_directory() ? "" : readText(e.path());
    }
    return files;
}

// qezx on the DOS installer of case c, named as the batch names it.
Outcome runReader(const Case& c, size_t index)
{
    qeztest::Scratch work;
    std::string installer = work / moduleNameOf(c, index);
    qez::writeFile(installer, qez::joinModule(qez::readFile(DOS_MODULE), c.archive()));
    fs::create_directories(work / "C");
    qeztest::RunOptions o;
    o.args = { installer };
    o.args.insert(o.args.end(), c.args.begin(), c.args.end());
    o.input = c.input;
    o.cwd = work / "C";
    qeztest::RunResult r = qeztest::run(QEZX, o);
    Outcome out;
    out.out = r.out;
    for (size_t pos = 0; (pos = out.out.find(installer, pos)) != std::string::npos;)
        out.out.replace(pos, installer.size(), "{PATH}");
    out.code = r.code;
    out.files = filesUnder(work / "C");
    return out;
}

} // namespace

TEST(DosBoxReader, QezxMatchesTheDosModule)
{
    ASSERT_TRUE(dosboxAvailable()) << "dosbox is not installed (scripts/deps.sh test)";
    // Switch i on both sides: off a terminal qezx shows no percent
    // indicator, and the module under DOSBox cannot know where it writes.
    const std::vector<Case> cases = {
        { "list", sample, { "-l", "-i" } },
        { "verbose", sample, { "-v", "-i" } },
        { "test", sample, { "-t", "-i" } },
        { "extract", sample, { "-x", "-y", "-i", "TARGET\\" } },
        { "asked", sample, { "-e", "-i" }, "y\n" },
        { "text", text, { "-x", "-y", "-i" }, "", {}, true },
        { "errors", errors, { "-x", "-y", "-i", "-gOPEN" } },
        { "truncated", qeztest::recipes::truncatedHeader, { "-t", "-i" } },
        { "no archive", qeztest::recipes::noArchive, { "-l", "-i" } },
    };
    BatchResult batch = runUnderDosbox(cases);
    ASSERT_EQ(batch.outcomes.size(), cases.size());
    for (size_t i = 0; i < cases.size(); i++) {
        SCOPED_TRACE(cases[i].label);
        const Outcome& dos = batch.outcomes[i];
        Outcome host = runReader(cases[i], i);
        EXPECT_NE(dos.out.find("Processing archive: {PATH}\n"), std::string::npos) << dos.out;
        EXPECT_EQ(host.out, dos.out);
        EXPECT_EQ(host.code, dos.code);
        EXPECT_EQ(host.files, dos.files);
    }
}
