// Salvage: the entries of a damaged archive that can still be had, tested
// or extracted with the module's own texts, past bad headers and damaged
// entries (the survey finds them); what was skipped and lost goes into the
// verdict.
#pragma once

#include "verdict.h"

namespace qezx {

// Runs over file with the switches in force (a run begun by startRun, the
// command line classified): tests or extracts every entry the survey
// reached, good ones only for extraction.
Verdict salvageRun(const char* file);

} // namespace qezx
