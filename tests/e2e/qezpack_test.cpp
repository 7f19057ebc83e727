// qezpack's choice of method per file: by default a file is compressed
// (method 1) unless that would not make it smaller, then it is stored; a
// method given on the command line applies to every file. The installers
// it makes pass the module's test.
#include "support/harness.h"
#include "support/sample_data.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

using namespace qeztest;

namespace {

std::string noise(size_t n)
{
    Bytes b = randomBytes(n, 5);
    return std::string(b.begin(), b.end());
}

std::string words(size_t n)
{
    std::string s;
    for (int i = 0; s.size() < n; i++)
        s += "line " + std::to_string(i % 97) + " of the installer's read-me text\r\n";
    return s;
}

struct Row {
    long original = -1, compressed = -1;
    std::string method;  // the M of the TPMG column, and the G if any
};

// Name -> sizes and method, from the module's normal listing.
std::map<std::string, Row> listing(const std::string& installer)
{
    RunResult r = run(installer, {"-l"});
    EXPECT_EQ(r.code, 0) << r.out;
    std::map<std::string, Row> rows;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string name, ratio, date, time, crc, attr, type, method, garble;
        Row row;
        if (f >> name >> row.original >> row.compressed >> ratio >> date >> time >> crc >> attr >> type >> method) {
            f >> garble;
            row.method = method + garble;
            rows[name] = row;
        }
    }
    return rows;
}

struct PackCase {
    const char* label;
    std::vector<std::string> options;
    std::vector<std::string> testArgs;
    std::map<std::string, std::string> methods;  // per file
};

TEST(Qezpack, MethodPerFileAndTheInstallerPasses)
{
    const PackCase cases[] = {
        {"default", {}, {"-t", "-y"}, {{"NOISE.BIN", "0"}, {"README.TXT", "1"}, {"EMPTY", "0"}}},
        {"method given", {"--method", "3"}, {"-t", "-y"}, {{"NOISE.BIN", "3"}, {"README.TXT", "3"}, {"EMPTY", "3"}}},
        {"fastest level", {"--level", "1"}, {"-t", "-y"}, {{"NOISE.BIN", "0"}, {"README.TXT", "1"}, {"EMPTY", "0"}}},
        {"garbled", {"--password", "Key"}, {"-t", "-y", "-gKey"},
         {{"NOISE.BIN", "0G"}, {"README.TXT", "1G"}, {"EMPTY", "0G"}}},
    };
    for (const PackCase& c : cases) {
        SCOPED_TRACE(c.label);
        Scratch dir;
        dir.write("in/NOISE.BIN", noise(3000));
        dir.write("in/README.TXT", words(20000));
        dir.write("in/EMPTY", "");
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--sfx", MODULE, "-C", dir / "in", dir / "SETUP.EXE",
                                 "NOISE.BIN", "README.TXT", "EMPTY"});
        RunResult packed = run(QEZPACK, args);
        ASSERT_EQ(packed.code, 0) << packed.out;

        std::map<std::string, Row> rows = listing(dir / "SETUP.EXE");
        for (const auto& [name, method] : c.methods) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(rows.count(name)) << "not listed";
            EXPECT_EQ(rows[name].method, method);
            if (method[0] == '0')
                EXPECT_EQ(rows[name].compressed, rows[name].original);
        }
        EXPECT_LT(rows["README.TXT"].compressed, 20000 / 10);

        RunResult tested = run(dir / "SETUP.EXE", c.testArgs);
        EXPECT_EQ(tested.code, 0) << tested.out;
        size_t oks = 0;
        for (size_t at = 0; (at = tested.out.find("OK   \n", at)) != std::string::npos; at++)
            oks++;
        EXPECT_EQ(oks, 3u) << tested.out;
    }
}

} // namespace
