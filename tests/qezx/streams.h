// qezx run as a process with its standard output and standard error kept
// apart (through a shell, which writes standard error to a file).
#pragma once

#include "support/harness.h"

#include <string>
#include <vector>

namespace qeztest {

struct Streams {
    std::string out, err;
    int code;
};

inline Streams runStreams(const std::string& program, const std::vector<std::string>& args,
                          const std::string& cwd = "", const std::string& input = "")
{
    Scratch tmp;
    std::vector<std::string> shellArgs = { "-c", "\"$0\" \"$@\" 2>\"$QEZX_ERR\"", program };
    shellArgs.insert(shellArgs.end(), args.begin(), args.end());
    RunOptions o;
    o.args = shellArgs;
    o.input = input;
    o.cwd = cwd.empty() ? tmp.path() : cwd;
    o.env = { "QEZX_ERR=" + (tmp / "err") };
    RunResult r = run("/bin/sh", o);
    return { r.out, tmp.read("err"), r.code };
}

} // namespace qeztest
