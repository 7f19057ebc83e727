// Messages ("qezpack: what: why" on standard error), the one way a run
// fails, and the temporary output that a failure or a signal removes.
//
// How qezpack fails: every failure is a Failure thrown with its message
// and exit code (1, or 2 for a usage error), and main catches it once,
// prints it, removes the temporary output and returns the code. A thrown
// failure unwinds through the owners of descriptors and spill files, so
// they close themselves; a failure on a worker thread is carried to the
// writing thread as its message and thrown there, once every worker has
// been joined, so that nothing still runs while qezpack reports and ends.
// Nothing else ends a run early: no exit(), no error strings handed back.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace qezpack {

struct Failure : std::runtime_error {
    int code;
    explicit Failure(const std::string& message, int exitCode = 1) : std::runtime_error(message), code(exitCode) {}
};

// Throws Failure(message): "qezpack: message", exit code 1.
[[noreturn]] void fail(const std::string& message);
// Throws the usage error: the message, then the --help hint, exit code 2.
[[noreturn]] void usageError(const std::string& message);
void warn(const std::string& message);
// Prints a caught failure as "qezpack: message" and removes the temporary
// output; answers the exit code.
int reportFailure(const Failure& f);

// name as it is printed in a message: its control bytes and backslashes
// escaped as ls -b shows them (\n, \t, \033, \\), so that no name moves
// the cursor, colours the terminal or breaks a line of a message.
std::string shown(std::string_view name);
// A DOS path or command line as printed: control bytes escaped the same
// way, its backslashes (DOS's separators) kept.
std::string shownDos(std::string_view text);
// strerror of errno.
std::string lastError();

// The temporary output file, removed by a failure or a signal; "" when
// none.
void setPendingOutput(const std::string& path);
void removePendingOutput();
// SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE remove the temporary output
// before the end, except those ignored when qezpack started, which stay
// ignored; SIGXFSZ is ignored, so that a file size limit is a write error.
void installSignalHandlers();

} // namespace qezpack
