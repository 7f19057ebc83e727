// Names through qezpack: a tree of mixed names packed with --dos-names and
// with --long-names, extracted by the DOS-5 build (classic names) and by
// the long-name build.
#include "e2e/qezpack_support.h"

#include <gtest/gtest.h>

#include <map>

using namespace qeztest;

namespace {

// Host path -> contents.
const std::map<std::string, std::string> TREE = {
    { "README.TXT", "read me\n" },
    { "Read Me First.txt", "first\n" },
    { "a+b.txt", "plus\n" },
    { "docs/manual.html", "<p>manual</p>\n" },
    { "docs/Chapter.One.txt", "one\n" },
    { "Program Files/setup.ini", "[setup]\n" },
    { "Caf\xC3\xA9 au lait.txt", "cafe\n" },
};

// What DOS extracts: each long or invalid name as its unique 8.3 name.
const std::map<std::string, std::string> SHORT_TREE = {
    { "README.TXT", "read me\n" },
    { "README~1.TXT", "first\n" },
    { "A_B~1.TXT", "plus\n" },
    { "DOCS/MANUAL~1.HTM", "<p>manual</p>\n" },
    { "DOCS/CHAPTE~1.TXT", "one\n" },
    { "PROGRA~1/SETUP.INI", "[setup]\n" },
    { "CAF_AU~1.TXT", "cafe\n" },
};

void writeTree(const Scratch& dir)
{
    for (const auto& [path, data] : TREE)
        dir.write("in/" + path, data);
}

// Extracts installer with -y into dir/folder and answers path -> contents.
std::map<std::string, std::string> extracted(const Scratch& dir, const std::string& module,
                                             const std::string& installer, const std::string& folder)
{
    std::string runnable = dir / (folder + ".run");
    Bytes inst = qez::readFile(installer);
    Bytes mod = qez::readFile(module);
    // The same archive behind the other module: the installer minus its own.
    Bytes own = qez::readFile(MODULE);
    Bytes archive(inst.begin() + (long)own.size(), inst.end());
    qez::writeFile(runnable, qez::joinModule(mod, archive), true);
    std::filesystem::create_directories(dir / folder);
    RunOptions o;
    o.args = { "-y" };
    o.cwd = dir / folder;
    RunResult r = run(runnable, o);
    EXPECT_EQ(r.code, 0) << r.out;
    std::map<std::string, std::string> files;
    for (const auto& f : dir.tree())
        if (f.rfind(folder + "/", 0) == 0 && std::filesystem::is_regular_file(dir / f))
            files[f.substr(folder.size() + 1)] = dir.read(f);
    return files;
}

TEST(QezpackNames, DosNamesGiveEachLongNameAUniqueShortOne)
{
    Scratch dir;
    writeTree(dir);
    Packed p = pack(dir, { "--host", "--dos-names", "-C", "in", "SETUP" });
    ASSERT_EQ(p.code, 0) << p.err;
    for (const char* line : { "mapped: Read Me First.txt -> README~1.TXT\n", "mapped: a+b.txt -> A_B~1.TXT\n",
                              "mapped: docs/manual.html -> DOCS\\MANUAL~1.HTM\n",
                              "mapped: docs/Chapter.One.txt -> DOCS\\CHAPTE~1.TXT\n",
                              "mapped: Program Files -> PROGRA~1\n" })
        EXPECT_NE(p.out.find(line), std::string::npos) << line << p.out;
    EXPECT_EQ(p.out.find("README.TXT ->"), std::string::npos) << "a valid name is not mapped";
    EXPECT_EQ(extracted(dir, MODULE_DOS5, dir / "SETUP", "dos5"), SHORT_TREE);
    EXPECT_EQ(extracted(dir, MODULE, dir / "SETUP", "dos7"), SHORT_TREE);
}

TEST(QezpackNames, LongNamesForALongNameDosShortOnesForTheOthers)
{
    Scratch dir;
    writeTree(dir);
    Packed p = pack(dir, { "--host", "--long-names", "-C", "in", "SETUP" });
    ASSERT_EQ(p.code, 0) << p.err;
    EXPECT_EQ(extracted(dir, MODULE_DOS5, dir / "SETUP", "dos5"), SHORT_TREE);
    EXPECT_EQ(extracted(dir, MODULE, dir / "SETUP", "dos7"), TREE);

    // Every entry carries its long name, also where it equals the short one.
    RunResult list = run(MODULE_DOS5 == "" ? MODULE : dir / "dos5.run", { "-v" });
    EXPECT_NE(list.out.find("\nREADME.TXT 6  MS-DOS"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("\nProgram Files\\setup.ini 6  MS-DOS"), std::string::npos) << list.out;
    // A long name beyond ASCII is stored in DOS's code page 437, as DOS
    // shows it; the host writes it in UTF-8 again (the tree above).
    EXPECT_NE(list.out.find("\nCaf\x82 au lait.txt 6  MS-DOS"), std::string::npos) << list.out;
}

// A name typed on the host's command line reaches the module as the DOS
// name it stands for: "café" selects the entry stored as "caf\x82".
TEST(QezpackNames, TypedNamesSelectInDosCodePage)
{
    Scratch dir;
    writeTree(dir);
    Packed p = pack(dir, { "--host", "--long-names", "-C", "in", "SETUP" });
    ASSERT_EQ(p.code, 0) << p.err;
    std::filesystem::create_directories(dir / "out");
    RunOptions o;
    o.args = { "-y", "caf\xC3\xA9*.txt" };
    o.cwd = dir / "out";
    RunResult r = run(dir / "SETUP", o);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("     1 file(s)\n"), std::string::npos) << r.out;
    EXPECT_EQ(dir.read("out/Caf\xC3\xA9 au lait.txt"), "cafe\n");
}

// Many long names with one beginning: the number grows into the base name,
// and a short name already taken in the folder is passed over.
TEST(QezpackNames, ShortNamesStayUniqueInTheirFolder)
{
    Scratch dir;
    dir.write("in/LONGNA~2.TXT", "taken");
    for (int i = 1; i <= 11; i++)
        dir.write("in/Long name " + std::to_string(100 + i) + ".txt", std::to_string(i));
    Packed p = pack(dir, { "--host", "--dos-names", "-C", "in", "SETUP" });
    ASSERT_EQ(p.code, 0) << p.err;
    std::map<std::string, std::string> expected = { { "LONGNA~2.TXT", "taken" } };
    const char* shorts[] = { "LONGNA~1", "LONGNA~3", "LONGNA~4", "LONGNA~5", "LONGNA~6", "LONGNA~7",
                             "LONGNA~8", "LONGNA~9", "LONGN~10", "LONGN~11", "LONGN~12" };
    for (int i = 1; i <= 11; i++)
        expected[std::string(shorts[i - 1]) + ".TXT"] = std::to_string(i);
    EXPECT_EQ(extracted(dir, MODULE_DOS5, dir / "SETUP", "out"), expected);
}

TEST(QezpackNames, LongNamesStillRefuseWhatNoDosTakes)
{
    Scratch dir;
    dir.write("in/con.txt", "device");
    dir.write("in/what?.txt", "wild");
    dir.write("in/Same.txt", "1");
    dir.write("in/SAME.TXT", "2");
    dir.write("in/\xE6\x97\xA5\xE6\x9C\xAC.txt", "not in the code page");
    dir.write("in/H\xE9.txt", "no UTF-8");
    Packed p = pack(dir, { "--long-names", "-C", "in", "SETUP" });
    EXPECT_EQ(p.code, 1);
    for (const char* line : { "  con.txt: names a DOS device\n", "  what?.txt: has the character '?'\n",
                              "  \xE6\x97\xA5\xE6\x9C\xAC.txt: has the character '\xE6\x97\xA5', which DOS's code "
                              "page 437 lacks\n",
                              "  H\xE9.txt: is no UTF-8 text (the byte 0xE9)\n",
                              "  SAME.TXT and Same.txt: the same name to DOS, which ignores case\n" })
        EXPECT_NE(p.err.find(line), std::string::npos) << line << p.err;
    EXPECT_FALSE(dir.exists("SETUP"));
}

// Paths are stored relative and clean: a leading "/" and "../" go, with a
// warning; "." parts go silently.
TEST(QezpackNames, PathsAreStoredRelativeAndClean)
{
    Scratch dir;
    dir.write("in/sub/B.TXT", "b");
    dir.write("A.TXT", "a");
    Packed p = pack(dir, { "--host", "--dos-names", "-C", "in", "SETUP", "sub/./B.TXT", "../A.TXT", dir / "A.TXT" });
    ASSERT_EQ(p.code, 0) << p.err;
    EXPECT_NE(p.err.find("../A.TXT: leading '../' removed from the stored names"), std::string::npos) << p.err;
    EXPECT_NE(p.err.find(": leading '/' removed from the stored names"), std::string::npos) << p.err;
    RunResult list = run(dir / "SETUP", { "-v" });
    EXPECT_NE(list.out.find("\nSUB\\B.TXT   \n"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("\nA.TXT       \n"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("~1\\A.TXT\n"), std::string::npos) << "the absolute path, relative" << list.out;
    EXPECT_EQ(list.out.find("\n\\"), std::string::npos) << list.out;
    EXPECT_EQ(list.out.find(".."), std::string::npos) << list.out;
}

// Every DOS device name is refused as it stands, in every mode, and
// --dos-names gives it a short name that is none.
TEST(QezpackNames, DeviceNamesAreNeverStored)
{
    for (const char* device : { "CLOCK$", "clock$.dat", "AUX", "Lpt9.TXT", "COM1.LOG", "PRN", "NUL.X" }) {
        SCOPED_TRACE(device);
        Scratch dir;
        dir.write(std::string("in/") + device, "x");
        for (const char* mode : { "--long-names", "" }) {
            std::vector<std::string> args = { "--host", "-C", "in", "SETUP" };
            if (*mode)
                args.insert(args.begin(), mode);
            Packed p = pack(dir, args);
            EXPECT_EQ(p.code, 1) << mode;
            EXPECT_NE(p.err.find(std::string("\n  ") + device + ": names a DOS device\n"), std::string::npos)
                << mode << "\n" << p.err;
        }
        Packed p = pack(dir, { "--host", "--dos-names", "-C", "in", "SETUP" });
        ASSERT_EQ(p.code, 0) << p.err;
        EXPECT_NE(p.out.find(std::string("mapped: ") + device + " -> "), std::string::npos) << p.out;
        std::filesystem::create_directories(dir / "out");
        RunOptions o;
        o.args = { "-y" };
        o.cwd = dir / "out";
        RunResult r = run(dir / "SETUP", o);
        EXPECT_EQ(r.code, 0) << r.out;
        std::vector<std::string> made;
        for (const auto& f : std::filesystem::directory_iterator(dir / "out"))
            made.push_back(f.path().filename().string());
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(dir.read("out/" + made[0]), "x");
    }
}

} // namespace
