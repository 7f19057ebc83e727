// What qezx says of one file: its exit status, what it found, and the lines
// that say why, judged from the run's outcome (driver/driver.h: RunOutcome),
// from the core's state after it and from the survey's records, never from
// the module's printed texts.
#pragma once

#include "qezx.h"
#include "survey.h"

#include "driver/driver.h"

#include <string>
#include <vector>

namespace qezx {

enum class Finding {
    Ok,
    NoArchive,     // the file holds no archive (status 3)
    Damaged,       // a bad header or entry
    Locked,        // scrambled entries and no password
    Failed         // anything else that went wrong
};

// The lines are without "qezx: FILE: "; headline is the one that stands
// for the file in the one-line forms (--test, --extract).
struct Verdict {
    int code = EXIT_OK;
    Finding finding = Finding::Ok;
    std::vector<std::string> lines;
    size_t headline = 0;

    static Verdict failed(const std::string& why) { return { EXIT_FAILED, Finding::Failed, { why }, 0 }; }
    // Adds a line; a failing one makes the verdict fail.
    void add(Finding f, const std::string& line);
};

std::string entries(size_t n);
Verdict noArchive(const Survey& s);

// The entries skipped as scrambled (locked of them), and the file arguments
// whose spec selected no entry (specSelected[i]: spec i, 0-based, selected
// one; the specs as buildFileSpecs made them from the switches in force).
void judgeSelection(int locked, const std::vector<bool>& specSelected, Verdict& v);
// The same from a survey's records.
void judgeSelection(const Survey& s, bool refusesScrambled, Verdict& v);

// After the module's run over file: from its outcome, and where it ended
// early from a survey of the same file with the same switches (the damage
// and where it is). lastModuleLine: the module's last line, when qezx
// kept its texts off the console.
Verdict judgeRun(const char* file, const RunOutcome& run, const std::string& lastModuleLine);

// A survey's verdict in the --test words.
Verdict surveyVerdict(const Survey& s);

} // namespace qezx
