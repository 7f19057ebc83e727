// Running qezpack in a scratch folder with its standard error kept apart.
#pragma once

#include "support/harness.h"

#include <filesystem>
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
