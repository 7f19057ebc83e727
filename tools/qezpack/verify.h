// Testing a written installer with the module's own reader and decoder,
// linked into qezpack, as command t would on DOS.
#pragma once

#include <string>

namespace qezpack {

struct Verdict {
    bool ok = false;
    std::string failingLines;  // what the module printed about the failure
};

// Runs the core over path in this process (the core's state is one per
// process: call it from one thread at a time).
// With shortNamesToo (an archive that keeps long names) a second run tests
// it as a DOS without long names sees it (switch J: names not exchanged).
Verdict verifyArchive(const std::string& path, const std::string& password, bool shortNamesToo);

} // namespace qezpack
