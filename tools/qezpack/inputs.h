// What gets packed: the files and folders named on the command line and in
// --files-from, walked in a stable order, with the entries qezpack never
// stores (other file types, links that leave the tree, the output itself)
// left out with a warning.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qezpack {

struct Input {
    std::string source;               // host path, as named (for messages)
    std::string real;                 // the same file's absolute path without links
    std::vector<std::string> parts;   // stored path parts, as found on the host
    bool directory = false;
    long long mtime = 0;
    uint64_t size = 0;
    bool readOnly = false;
    dev_t device = 0;
    ino_t inode = 0;
};

struct GatherRules {
    std::string baseDir;
    std::vector<std::string> excludes;  // shell patterns on the "/"-joined stored path
    bool dirs = false;                  // folder entries too
    std::vector<std::pair<dev_t, ino_t>> never;  // files never packed (the output)
};

// Walks every argument. Warnings go to standard error; bad arguments end
// the run through fail.
std::vector<Input> gatherInputs(const std::vector<std::string>& args, const GatherRules& rules);

// The stored parts of an argument: "." parts dropped, a leading "/" and
// everything up to the last ".." removed (what was removed is told in
// removed).
std::vector<std::string> storedParts(const std::string& arg, std::string& removed);

} // namespace qezpack
