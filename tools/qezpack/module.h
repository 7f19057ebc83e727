// The module in front of the archive, and what may stand at OUTPUT.
#pragma once

#include "qezpack/options.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qezpack {

struct Module {
    std::string path;
    std::vector<uint8_t> bytes;
    bool dos = false;          // MZ; else ELF, the Linux module
    std::string foundWhere;    // for --dos and --host: which place was used
};

// Finds (for --dos and --host) and checks the module: an MZ or ELF file with
// the module's banner and nothing appended. Ends the run through fail.
Module loadModule(const Options& o);

// True when bytes are the start of a QEZ archive or installer.
bool isArchiveOrInstaller(const std::vector<uint8_t>& head);

} // namespace qezpack
