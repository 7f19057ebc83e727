// qezx: the module's core run over a file that is given, instead of over the
// running program: a DOS installer (the archive behind the MZ load image), a
// host installer (behind the ELF image) or a bare archive. Everything after
// FILE is the module's own command line, with its texts on standard output;
// qezx adds its own layer: messages "qezx: FILE: what" on standard error,
// an exit status that says what happened, and modes for scripts and for many
// files at once. Nothing in the file is ever executed: the display program
// is never run, and the installer's built-in command line applies only when
// asked for.
//
// How qezx fails: a usage error, or a FILE that one-file modes cannot take,
// is a Failure thrown with its message and exit status; qezxMain catches it
// once, prints it ("qezx: what", a usage error with the --help hint) and
// answers the status. What qezx finds in a file is no failure but the
// file's Verdict (verdict.h), reported and summed into the exit status.
// Nothing is thrown from within a step of the core (corerun.h: guarded),
// whose frames are not unwound; no exit() anywhere.
#pragma once

#include <stdexcept>
#include <string>

namespace qezx {

enum { EXIT_OK = 0, EXIT_FAILED = 1, EXIT_USAGE = 2, EXIT_NO_ARCHIVE = 3 };

struct Failure : std::runtime_error {
    int code;
    bool usage;
    Failure(const std::string& message, int exitCode, bool isUsage = false)
        : std::runtime_error(message), code(exitCode), usage(isUsage) {}
};

// Throws the usage error: "qezx: why", the --help hint, status 2.
[[noreturn]] void usageError(const std::string& why);
// Throws "qezx: FILE: what" with status code.
[[noreturn]] void fileFailure(const std::string& file, const std::string& what, int code = EXIT_FAILED);

} // namespace qezx

// qezx's whole run for its command line; answers the exit status. The
// browser build calls it as one of its programs.
int qezxMain(int argc, char** argv);
