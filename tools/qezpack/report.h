// Messages ("qezpack: what: why" on standard error), the ending of a failed
// run, and the temporary output that such an ending removes.
#pragma once

#include <string>
#include <string_view>

namespace qezpack {

// Prints "qezpack: message", removes the temporary output and ends with
// exit code 1.
[[noreturn]] void fail(const std::string& message);
void warn(const std::string& message);
// name as it is printed in a message: its control bytes and backslashes
// escaped as ls -b shows them (\n, \t, \033, \\), so that no name moves
// the cursor, colours the terminal or breaks a line of a message.
std::string shown(std::string_view name);
// A DOS path or command line as printed: control bytes escaped the same
// way, its backslashes (DOS's separators) kept.
std::string shownDos(std::string_view text);
// strerror of errno.
std::string lastError();

// The temporary output file, removed by fail, a signal or a failed exit;
// "" when none.
void setPendingOutput(const std::string& path);
void removePendingOutput();
// SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE remove the temporary output
// before the end, except those ignored when qezpack started, which stay
// ignored; SIGXFSZ is ignored, so that a file size limit is a write error.
void installSignalHandlers();

bool readWholeFile(const std::string& path, std::string& out);

} // namespace qezpack
