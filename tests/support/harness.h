// Test support: scratch folders, installers made from archives, running
// them as real processes, and golden text with the module's path filled in.
#pragma once

#include "qezlib/writer.h"

#include <string>
#include <vector>

namespace qeztest {

using qez::Bytes;

// A fresh folder under the system's temporary folder, removed at the end.
class Scratch {
public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }
    void write(const std::string& rel, const std::string& text) const;
    std::string read(const std::string& rel) const;
    bool exists(const std::string& rel) const;
    // Every file and folder below the scratch folder, relative, sorted.
    std::vector<std::string> tree() const;
    // Lets an unprivileged run read and write the folder.
    void openToEveryone() const;

private:
    std::string path_;
};

struct RunResult {
    std::string out;   // standard output, byte for byte
    int code = -1;     // exit code, or 128 + signal
};

struct RunOptions {
    std::vector<std::string> args;
    std::string input;                  // standard input
    std::string cwd;                    // default: the installer's folder
    std::vector<std::string> env;       // extra NAME=value settings
    long fileSizeLimit = -1;            // RLIMIT_FSIZE in bytes, -1 for none
    long openFileLimit = -1;            // RLIMIT_NOFILE, -1 for none
    int heldDescriptors = 0;            // descriptors of /dev/null the run inherits
    int signalAfterMs = -1;             // send signalNumber after this delay
    int signalNumber = 2;
    bool holdInput = false;             // keep standard input open after input
    bool rawTerminal = false;           // standard input is a terminal in raw mode
    bool unprivileged = false;          // run as nobody when the tests run as root
};

// Module binaries built alongside the tests.
extern const std::string MODULE;        // qezsfx: DOS 7, long names
extern const std::string MODULE_DOS5;   // qezsfx-dos5: classic names only
extern const std::string QEZPACK;

// Writes module + archive as an executable file at path.
void makeInstaller(const std::string& path, const Bytes& archive,
                   const std::string& module = MODULE);
RunResult run(const std::string& program, const RunOptions& options);
RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::string& input = "");

// DOS date-time of a file's modification time (UTC, as the runs use) and
// the other way round.
uint32_t dosTimeOfFile(const std::string& path);
void setFileDosTime(const std::string& path, uint32_t dosTime);

// The banner and processing line as the module prints them for path.
std::string banner(const std::string& path);
std::string bannerAndProcessing(const std::string& path);
// Replaces {PATH} by path, {PROG} by its file name, {BANNER} by the banner,
// {HEAD} by banner and processing line.
std::string golden(const std::string& text, const std::string& path);

// The date archiveOf and storedFile give unless told otherwise, and the line
// the module prints for it as the archive date.
inline const uint32_t DEFAULT_DATE = qez::dosDateTime(1997, 3, 14, 10, 22, 8);
inline const std::string DEFAULT_DATE_LINE = "Archive date      : 1997-03-14 10:22:08\n";

// The main header every test archive starts with: TEST.QEZ, the comment,
// the date and the main header's flags.
qez::Header testMainHeader(const std::string& comment = "", uint32_t date = DEFAULT_DATE,
                           uint8_t mainFlags = 0);
// A small archive: main header (name, date, comment) and the given entries.
Bytes archiveOf(const std::vector<qez::Entry>& entries, const std::string& comment = "",
                uint32_t date = DEFAULT_DATE, uint8_t mainFlags = 0);
qez::Entry storedFile(const std::string& name, const std::string& data,
                      uint32_t date = DEFAULT_DATE);
// A directory entry: no data, attribute 10h.
qez::Entry directoryEntry(const std::string& name, uint32_t date = DEFAULT_DATE);

} // namespace qeztest
