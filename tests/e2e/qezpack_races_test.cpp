// qezpack reads exactly the files it walked: a file or folder swapped for
// a link, a file renamed over another, or a file that grows between the
// walk and the read ends the run with "changed while it was read", exit
// code 1 and nothing written. The swap is made by a preloaded library at
// the moment qezpack opens a given file, so the race happens every time.
#include "e2e/qezpack_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace qeztest;
namespace fs = std::filesystem;

namespace {

struct Race {
    const char* label;
    std::vector<std::string> swap;  // QEZ_SWAP_* settings
    std::string message;
    std::vector<std::string> options = {};
};

TEST(QezpackRaces, WhatChangesAfterTheWalkIsRefused)
{
    const Race rows[] = {
        { "a file swapped for a link out of the tree",
          { "QEZ_SWAP_WHEN=F39.DAT", "QEZ_SWAP_PATH=s/t/F39.DAT", "QEZ_SWAP_LINK=../SECRET.TXT" },
          "s/t/F39.DAT: changed while it was read" },
        { "a folder swapped for a link out of the tree",
          { "QEZ_SWAP_WHEN=A.DAT", "QEZ_SWAP_PATH=s/t/SUB", "QEZ_SWAP_LINK=../OUTSIDE" },
          "s/t/SUB/F39.DAT: changed while it was read" },
        { "a file renamed over an input of the same size",
          { "QEZ_SWAP_WHEN=F39.DAT", "QEZ_SWAP_PATH=s/t/F39.DAT", "QEZ_SWAP_WITH=s/SECRET.TXT" },
          "s/t/F39.DAT: changed while it was read" },
        { "a file that grows", { "QEZ_SWAP_WHEN=F39.DAT", "QEZ_SWAP_PATH=s/t/F39.DAT", "QEZ_SWAP_GROW=300000" },
          "s/t/F39.DAT: changed while it was read" },
        { "a text file that grows", { "QEZ_SWAP_WHEN=F39.DAT", "QEZ_SWAP_PATH=s/t/F39.DAT", "QEZ_SWAP_GROW=300000" },
          "s/t/F39.DAT: changed while it was read", { "--text" } },
        { "a file that grows, in a dry run",
          { "QEZ_SWAP_WHEN=F39.DAT", "QEZ_SWAP_PATH=s/t/F39.DAT", "QEZ_SWAP_GROW=300000" },
          "s/t/F39.DAT: changed while it was read", { "--dry-run" } },
    };
    for (const Race& r : rows) {
        SCOPED_TRACE(r.label);
        Scratch dir;
        const std::string secret = "SECRET: not for the installer\n";
        const std::string own(secret.size(), 'f');
        dir.write("s/SECRET.TXT", secret);
        dir.write("s/OUTSIDE/F39.DAT", secret);
        dir.write("s/t/A.DAT", "a");
        dir.write("s/t/F39.DAT", own);
        dir.write("s/t/SUB/F39.DAT", own);
        RunOptions o;
        o.env = r.swap;
        o.env.push_back(std::string("LD_PRELOAD=") + SWAP_ON_OPEN_PATH);
        o.env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
        std::vector<std::string> args = r.options;
        args.insert(args.end(), { "--host", "--jobs=1", "-C", "s/t", "OUT" });
        Packed p = pack(dir, args, o);
        EXPECT_EQ(p.code, 1) << p.err;
        EXPECT_NE(p.err.find("qezpack: " + r.message + "\n"), std::string::npos) << p.err;
        EXPECT_FALSE(dir.exists("OUT"));
        EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
        // The swap was made: the race happened.
        struct stat st;
        bool swapped = dir.exists("s/t/F39.DAT.orig") || dir.exists("s/t/SUB.orig") || !dir.exists("s/SECRET.TXT") ||
                       (stat((dir / "s/t/F39.DAT").c_str(), &st) == 0 && (size_t)st.st_size != own.size());
        EXPECT_TRUE(swapped);
    }
}

} // namespace
