// Runs QEZSFX.EXE under DOSBox: a table of cases becomes one batch file
// run in one headless DOSBox session, each case with its answers from a
// file and its output into a file, in a folder of its own. The same cases
// run on the host with the DOS-5 test build; the results are compared after
// CR LF and the module's path have been normalised.
#pragma once

#include "support/harness.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace dosbox {

using qez::Bytes;

struct Case {
    std::string label;
    std::function<Bytes()> archive;         // appended to the module
    std::vector<std::string> args;
    std::string input;                      // the answers
    std::vector<std::string> dosArgs;       // the DOS command line when it differs
    bool textFiles = false;                 // extracted files are text (CR LF on DOS)
    // Files placed in the case's folder before the run (name, content).
    std::vector<std::pair<std::string, std::string>> before;
    // The module's file name (default Q<n>.EXE, n its place in the batch).
    std::string moduleName;
    // With switch D: a display program that logs its arguments to DISP.LOG
    // lies in the case's folder (DISP.EXE for DOS, a script on the host).
    bool display = false;
    // The DOS version for this case ("2 11"); the module then looks for
    // itself as QEZSFX.EXE in the current folder, where it is placed.
    std::string dosVersion;
};

// The module's file name of the index-th case of a batch.
std::string moduleNameOf(const Case& c, size_t index);

// What one case left behind: console output with CR LF made LF and the
// module's path made "{PATH}", the exit code, and the files in its folder.
struct Outcome {
    std::string out;
    int code = -1;
    std::map<std::string, std::string> files;  // upper-cased relative path -> content
};

struct BatchResult {
    std::vector<Outcome> outcomes;             // one per case, in order
    std::string log;                           // DOSBox's own messages
};

// Paths of QEZSFX.EXE and of the DOS display program.
extern const std::string DOS_MODULE;
extern const std::string DOS_DISPLAY;

// Runs all cases in one DOSBox session; firstCommands go before them (such
// as "VER SET 7 10").
BatchResult runUnderDosbox(const std::vector<Case>& cases, const std::string& firstCommands = "");
// Runs one case on the host with the DOS-5 test build, as the index-th of
// its batch (which names the module).
Outcome runOnHost(const Case& c, size_t index);

bool dosboxAvailable();

// Runs folder/c/RUN.BAT (batch, CR LF lines) in a DOSBox session with
// folder/c as drive C:; answers DOSBox's own messages. Throws when the
// session did not reach the end of the batch.
std::string runSession(const std::string& folder, const std::string& batch);

std::string readText(const std::string& path);     // the whole file, "" when none
std::string withoutCr(const std::string& text);    // CR LF made LF

} // namespace dosbox
