// A folder moved while an entry is written into it: the entry is refused
// (nothing lands in the moved folder, or anywhere outside the target) and
// the run goes on. The move happens as the output file is created (the
// create shim), so the file is written through a descriptor of a folder
// that its path no longer leads to.
#include "support/harness.h"
#include "support/sample_data.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace qeztest;
namespace fs = std::filesystem;

namespace {

struct RaceCase {
    const char* what;
    const char* moveFrom;   // relative to the scratch folder
    const char* moveTo;
    const char* mkdir;      // made after the move, or null
    const char* linkAt;     // a link made after the move, to O/decoy, or null
    std::vector<std::string> extracted;  // of SUB/Z.TXT and TOP.TXT, below P/T
    int errors;
};

void PrintTo(const RaceCase& c, std::ostream* os) { *os << c.what; }

// Every name below root (relative) whose last component is name or starts
// with prefix.
std::vector<std::string> found(const std::string& root, const std::string& name, const std::string& prefix)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::string last = it->path().filename().string();
        if (last == name || last.rfind(prefix, 0) == 0)
            out.push_back(fs::relative(it->path(), root).string());
    }
    return out;
}

class Races : public ::testing::TestWithParam<RaceCase> {};

TEST_P(Races, AFolderMovedDuringAnEntryTakesNothingWithIt)
{
    const RaceCase& c = GetParam();
    const std::string big = patternData(200000, 31, 7);
    // Also with the watch limit reached after the first folder: what is
    // known of the others holds only while their change times say so.
    for (auto [overwrite, watches] : { std::pair{ false, -1 }, std::pair{ true, -1 }, std::pair{ false, 1 },
                                       std::pair{ true, 1 } }) {
        Scratch dir;
        dir.write("P/T/SUB/.keep", "");
        dir.write("O/decoy/.keep", "");
        if (overwrite)
            dir.write("P/T/SUB/BIG.DAT", "old");
        std::string installer = dir / "SETUP.EXE";
        makeInstaller(installer, archiveOf({ storedFile("SUB\\BIG.DAT", big), storedFile("SUB\\Z.TXT", "z"),
                                             storedFile("TOP.TXT", "top") }));
        RunOptions o;
        o.args = { "-y", "P/T/" };
        o.cwd = dir.path();
        o.env = { "LD_PRELOAD=" CREATE_SHIM_PATH, "QEZ_SHIM_AT=1",
                  "QEZ_SHIM_MOVE_FROM=" + dir / c.moveFrom, "QEZ_SHIM_MOVE_TO=" + dir / c.moveTo };
        if (watches >= 0)
            o.env.push_back("QEZ_SHIM_WATCHES=" + std::to_string(watches));
        if (c.mkdir)
            o.env.push_back("QEZ_SHIM_MKDIR=" + dir / c.mkdir);
        if (c.linkAt) {
            o.env.push_back("QEZ_SHIM_LINK_AT=" + dir / c.linkAt);
            o.env.push_back("QEZ_SHIM_LINK_TO=" + dir / "O/decoy");
        }
        RunResult r = run(installer, o);
        std::string where = std::string(c.what) + (overwrite ? ", overwrite" : ", new file") +
                            (watches >= 0 ? ", watch limit reached" : "") + "\n" + r.out;

        EXPECT_EQ(r.code, 1) << where;
        EXPECT_NE(r.out.find("OK   \nCan't open P/T/SUB\\BIG.DAT\nSkipped SUB\\BIG.DAT\n"), std::string::npos)
            << where;
        char count[64];
        snprintf(count, sizeof count, "     %d file(s)\n\nFound     %d error(s)!\n", (int)c.extracted.size(),
                 c.errors);
        EXPECT_NE(r.out.find(count), std::string::npos) << where;
        // Outside the target: no new file, no temporary file; an old file
        // carried away with its folder keeps what it had.
        std::vector<std::string> outside = found(dir / "O", "BIG.DAT", ".qez-");
        if (overwrite) {
            ASSERT_EQ(outside.size(), 1u) << where;
            EXPECT_TRUE(dir.read("O/" + outside[0]) == "old") << where;
        } else {
            EXPECT_TRUE(outside.empty()) << where << outside[0];
        }
        EXPECT_EQ(found(dir / "O/decoy", "Z.TXT", "TOP.TXT"), std::vector<std::string>{}) << where;
        EXPECT_EQ(found(dir.path(), "", ".qez-"), std::vector<std::string>{}) << where;
        // The rest of the run went on where the path leads.
        for (const std::string& name : c.extracted)
            EXPECT_TRUE(dir.exists("P/T/" + name)) << where << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Races, ::testing::Values(
    RaceCase{ "folder_in_the_target_moved_and_linked", "P/T/SUB", "O/SUB", nullptr, "P/T/SUB",
              { "TOP.TXT" }, 2 },
    RaceCase{ "folder_in_the_target_moved_and_made_anew", "P/T/SUB", "O/SUB", "P/T/SUB", nullptr,
              { "SUB/Z.TXT", "TOP.TXT" }, 1 },
    RaceCase{ "target_moved_and_linked", "P/T", "O/T", nullptr, "P/T", {}, 3 },
    RaceCase{ "parent_of_the_target_moved_and_linked", "P", "O/P", nullptr, "P", {}, 3 }
), [](const auto& info) { return std::string(info.param.what); });

// An overwrite whose name or folder turns into something else while the
// new file is written fails that entry alone; the old file is not lost.
TEST(Races, AnOverwriteWhoseFolderChangesFailsThatEntryAlone)
{
    struct Case {
        const char* what;
        const char* moveFrom;
        const char* moveTo;
        const char* mkdir;
        const char* touch;
        std::vector<std::string> extracted;
        int errors;
    };
    for (const Case& c : { Case{ "name_became_a_folder", "T/SUB/BIG.DAT", "O/BIG.OLD", "T/SUB/BIG.DAT", nullptr,
                                 { "T/SUB/Z.TXT", "T/TOP.TXT" }, 1 },
                           Case{ "folder_became_a_file", "T/SUB", "O/SUB", nullptr, "T/SUB", { "T/TOP.TXT" }, 2 } }) {
        Scratch dir;
        dir.write("T/SUB/BIG.DAT", "old");
        dir.write("O/.keep", "");
        std::string installer = dir / "SETUP.EXE";
        makeInstaller(installer, archiveOf({ storedFile("SUB\\BIG.DAT", patternData(100000, 31, 7)),
                                             storedFile("SUB\\Z.TXT", "z"), storedFile("TOP.TXT", "top") }));
        RunOptions o;
        o.args = { "-y", "T/" };
        o.cwd = dir.path();
        o.env = { "LD_PRELOAD=" CREATE_SHIM_PATH, "QEZ_SHIM_AT=1", "QEZ_SHIM_MOVE_FROM=" + dir / c.moveFrom,
                  "QEZ_SHIM_MOVE_TO=" + dir / c.moveTo };
        if (c.mkdir)
            o.env.push_back("QEZ_SHIM_MKDIR=" + dir / c.mkdir);
        if (c.touch)
            o.env.push_back("QEZ_SHIM_TOUCH=" + dir / c.touch);
        RunResult r = run(installer, o);
        std::string where = std::string(c.what) + "\n" + r.out;
        EXPECT_EQ(r.code, 1) << where;
        EXPECT_NE(r.out.find("OK   \nCan't open T/SUB\\BIG.DAT\nSkipped SUB\\BIG.DAT\n"), std::string::npos)
            << where;
        EXPECT_EQ(r.out.find("Disk full"), std::string::npos) << where;
        char count[64];
        snprintf(count, sizeof count, "     %d file(s)\n\nFound     %d error(s)!\n", (int)c.extracted.size(),
                 c.errors);
        EXPECT_NE(r.out.find(count), std::string::npos) << where;
        for (const std::string& name : c.extracted)
            EXPECT_TRUE(dir.exists(name)) << where << name;
        std::string old = std::string(c.moveTo) + (std::string(c.moveFrom) == "T/SUB" ? "/BIG.DAT" : "");
        EXPECT_EQ(dir.read(old), "old") << where;
        EXPECT_EQ(found(dir.path(), "", ".qez-"), std::vector<std::string>{}) << where;
    }
}

} // namespace

namespace {

// The race table: a folder on the way to the files (a folder in the
// target, the target, its parent) is moved away, and a link to a decoy or
// a new empty folder takes its place, at one moment of the run: right after the folder was
// opened (before its own watch could tell of a move), just before a file
// is given its name, and just after. Whatever the moment, every file is
// either where its path leads, with its data, or refused and counted;
// nothing lands in the moved folder or the decoy, no temporary file stays,
// and an old file carried away keeps what it had.
struct TableCase {
    const char* folder;   // below the scratch folder
    const char* event;    // the shim's event
    bool overwrite;
    int watches;          // -1: no limit
    bool madeAnew;        // a new folder in its place, else a link
};

std::string tableName(const TableCase& c)
{
    std::string folder = c.folder;
    for (char& ch : folder)
        if (ch == '/')
            ch = '_';
    std::string event = c.event;
    if (event.rfind("open:", 0) == 0)
        event = "open";
    return folder + "_" + event + (c.overwrite ? "_overwrite" : "_new") + (c.madeAnew ? "_made_anew" : "") +
           (c.watches >= 0 ? "_watch_limit" : "");
}

class RaceTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(RaceTable, EveryFileIsWhereItsPathLeadsOrRefused)
{
    const TableCase& c = GetParam();
    struct File {
        const char* stored;
        const char* path;  // below P/T
        std::string data;
    };
    const std::vector<File> files = { { "SUB\\BIG.DAT", "SUB/BIG.DAT", patternData(200000, 31, 7) },
                                      { "SUB\\Z.TXT", "SUB/Z.TXT", "z" },
                                      { "TOP.TXT", "TOP.TXT", "top" } };
    Scratch dir;
    dir.write("P/T/SUB/.keep", "");
    dir.write("O/decoy/.keep", "");
    if (c.overwrite)
        for (const File& f : files)
            dir.write(std::string("P/T/") + f.path, "old");
    std::vector<qez::Entry> entries;
    for (const File& f : files)
        entries.push_back(storedFile(f.stored, f.data));
    std::string installer = dir / "SETUP.EXE";
    makeInstaller(installer, archiveOf(entries));
    std::string folder = c.folder;
    std::string last = folder.substr(folder.rfind('/') + 1);
    std::string event = c.event;
    if (event == "open:")
        event += last;
    RunOptions o;
    o.args = { "-y", "P/T/" };
    o.cwd = dir.path();
    o.env = { "LD_PRELOAD=" CREATE_SHIM_PATH, "QEZ_SHIM_AT=1", "QEZ_SHIM_EVENT=" + event,
              "QEZ_SHIM_MOVE_FROM=" + dir / folder, "QEZ_SHIM_MOVE_TO=" + dir / ("O/" + last) };
    if (c.madeAnew) {
        o.env.push_back("QEZ_SHIM_MKDIR=" + dir / folder);
    } else {
        o.env.push_back("QEZ_SHIM_LINK_AT=" + dir / folder);
        o.env.push_back("QEZ_SHIM_LINK_TO=" + dir / "O/decoy");
    }
    if (c.watches >= 0)
        o.env.push_back("QEZ_SHIM_WATCHES=" + std::to_string(c.watches));
    RunResult r = run(installer, o);
    std::string where = tableName(c) + "\n" + r.out;

    int refused = 0, placed = 0;
    for (const File& f : files) {
        std::string dos = std::string("P/T/") + f.stored;
        bool wasRefused = r.out.find("Can't open " + dos + "\n") != std::string::npos;
        std::string at = std::string("P/T/") + f.path;
        if (wasRefused) {
            refused++;
            EXPECT_NE(r.out.find(std::string("Skipped ") + f.stored + "\n"), std::string::npos) << where;
        } else {
            placed++;
            size_t head = r.out.find("to " + dos + ", ");
            size_t end = r.out.find('\n', head);
            EXPECT_TRUE(head != std::string::npos && end != std::string::npos &&
                        r.out.compare(end - 5, 5, "OK   ") == 0)
                << where << f.stored;
            EXPECT_TRUE(dir.exists(at) && dir.read(at) == f.data) << where << f.stored;
        }
    }
    // The move happened, and took the folder's files with it.
    EXPECT_TRUE(dir.exists("O/" + last)) << where;
    EXPECT_EQ(r.code, refused > 0 ? 1 : 0) << where;
    char count[64];
    snprintf(count, sizeof count, "     %d file(s)\n", placed);
    EXPECT_NE(r.out.find(count), std::string::npos) << where;
    if (refused > 0) {
        snprintf(count, sizeof count, "Found     %d error(s)!\n", refused);
        EXPECT_NE(r.out.find(count), std::string::npos) << where;
    }
    // The moved folder holds what it held (an old file as it was, the
    // .keep), nothing new; the decoy holds nothing but its .keep.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir / "O", ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file())
            continue;
        std::string rel = fs::relative(it->path(), dir.path()).string();
        EXPECT_TRUE(it->path().filename() == ".keep" || (c.overwrite && dir.read(rel) == "old"))
            << where << rel << " holds " << dir.read(rel).size() << " bytes";
    }
    EXPECT_EQ(found(dir / "O/decoy", "BIG.DAT", "Z.TXT"), std::vector<std::string>{}) << where;
    EXPECT_EQ(found(dir / "O/decoy", "TOP.TXT", ".qez-"), std::vector<std::string>{}) << where;
    EXPECT_EQ(found(dir.path(), "", ".qez-"), std::vector<std::string>{}) << where;
}

std::vector<TableCase> tableCases()
{
    std::vector<TableCase> out;
    for (const char* folder : { "P/T/SUB", "P/T", "P" })
        for (const char* event : { "open:", "name", "named" })
            for (bool overwrite : { false, true })
                for (int watches : { -1, 1 })
                    for (bool madeAnew : { false, true })
                        out.push_back({ folder, event, overwrite, watches, madeAnew });
    return out;
}

INSTANTIATE_TEST_SUITE_P(Cases, RaceTable, ::testing::ValuesIn(tableCases()),
                         [](const auto& info) { return tableName(info.param); });

} // namespace

namespace {

// A folder made while the folder it is made in is moved away is taken back
// out of it: the entries that needed it are refused, and the moved folder
// holds only what it held.
TEST(Races, AFolderMadeInAMovedFolderIsTakenBackOut)
{
    for (const char* moved : { "P/T", "P" }) {
        Scratch dir;
        dir.write("P/T/.keep", "");
        dir.write("O/decoy/.keep", "");
        std::string installer = dir / "SETUP.EXE";
        makeInstaller(installer, archiveOf({ storedFile("SUB\\A.TXT", "a"), storedFile("SUB\\B.TXT", "b") }));
        std::string last = std::string(moved).substr(std::string(moved).rfind('/') + 1);
        RunOptions o;
        o.args = { "-y", "P/T/" };
        o.cwd = dir.path();
        o.env = { "LD_PRELOAD=" CREATE_SHIM_PATH, "QEZ_SHIM_AT=1", "QEZ_SHIM_EVENT=mkdir",
                  "QEZ_SHIM_MOVE_FROM=" + dir / moved, "QEZ_SHIM_MOVE_TO=" + dir / ("O/" + last),
                  "QEZ_SHIM_LINK_AT=" + dir / moved, "QEZ_SHIM_LINK_TO=" + dir / "O/decoy" };
        RunResult r = run(installer, o);
        std::string where = std::string(moved) + "\n" + r.out;
        EXPECT_EQ(r.code, 1) << where;
        EXPECT_NE(r.out.find("Can't open P/T/SUB\\A.TXT\nSkipped SUB\\A.TXT\n"), std::string::npos) << where;
        EXPECT_NE(r.out.find("Can't open P/T/SUB\\B.TXT\nSkipped SUB\\B.TXT\n"), std::string::npos) << where;
        EXPECT_NE(r.out.find("Found     2 error(s)!\n"), std::string::npos) << where;
        EXPECT_TRUE(dir.exists("O/" + last)) << where;
        EXPECT_EQ(found(dir / "O", "SUB", ".qez-"), std::vector<std::string>{}) << where;
        EXPECT_EQ(found(dir / "O", "A.TXT", "B.TXT"), std::vector<std::string>{}) << where;
    }
}

} // namespace
