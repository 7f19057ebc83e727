// Running qezpack in a scratch folder with its standard error kept apart.
#pragma once

#include "support/harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace qeztest {

struct Packed {
    int code = -1;
    std::string out, err;
};

// Runs qezpack with args in dir (its working folder), standard error to a
// file of dir that is read and removed afterwards; shell runs first in the
// shell that starts it (e.g. "trap '' INT;").
inline Packed pack(const Scratch& dir, const std::vector<std::string>& args, RunOptions o = {},
                   const std::string& shell = "")
{
    o.args = { "-c", shell + "exec \"$0\" \"$@\" 2>\"$QEZPACK_ERR\"", QEZPACK };
    o.args.insert(o.args.end(), args.begin(), args.end());
    o.cwd = dir.path();
    std::string errFile = dir / "../" + std::filesystem::path(dir.path()).filename().string() + ".err";
    o.env.push_back("QEZPACK_ERR=" + errFile);
    RunResult r = run("/bin/sh", o);
    Packed p;
    p.code = r.code;
    p.out = r.out;
    if (std::filesystem::exists(errFile)) {
        Bytes b = qez::readFile(errFile);
        p.err.assign(b.begin(), b.end());
        std::filesystem::remove(errFile);
    }
    return p;
}

// The entries of an installer's verbose listing (command -v, or another
// such as -vj): between the two rules, each entry's name line (trailing
// blanks dropped) and then its line of figures.
struct ListedEntry {
    std::string name, figures;
};
inline std::vector<ListedEntry> verboseListing(const std::string& installer, const std::string& command = "-v")
{
    RunResult r = run(installer, { command });
    EXPECT_EQ(r.code, 0) << r.out;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    size_t i = 0;
    while (i < lines.size() && lines[i].rfind("------------", 0) != 0)
        i++;
    std::vector<ListedEntry> entries;
    for (i++; i + 1 < lines.size() && lines[i].rfind("------------", 0) != 0; i += 2)
        entries.push_back({ lines[i].substr(0, lines[i].find_last_not_of(' ') + 1), lines[i + 1] });
    return entries;
}

// QEZSFX.EXE of this build folder, "" where the compiler cannot make it.
inline std::string dosModule()
{
    std::string p = std::filesystem::path(QEZPACK).parent_path().parent_path() / "QEZSFX.EXE";
    return std::filesystem::exists(p) ? p : "";
}

// The files below dir whose names qezpack gives its temporary files.
inline std::vector<std::string> leftovers(const Scratch& dir)
{
    std::vector<std::string> out;
    for (const std::string& f : dir.tree()) {
        std::string name = std::filesystem::path(f).filename().string();
        if (name[0] == '.' && name.find_first_not_of('.') != std::string::npos)
            out.push_back(f);
    }
    return out;
}

} // namespace qeztest
