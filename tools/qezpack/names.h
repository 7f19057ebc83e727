// The names an installer stores. The DOS module writes each stored name as
// it stands, so by default every path part must already be a classic 8.3
// name of the characters DOS allows; upper-casing is the only change made
// without being asked. --dos-names gives every other name a unique short
// name, and --long-names stores the short name as the entry's name and the
// long name in its comment field, where a DOS with long names finds it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qezpack {

enum class NameMode { Strict, DosNames, LongNames };

// A stored path of the classic names is at most this long, so that a target
// directory still fits DOS's 80-character paths; a long one at most this,
// well inside the 259 characters of a long-name DOS.
constexpr size_t SHORT_PATH_LIMIT = 64;
constexpr size_t LONG_PATH_LIMIT = 200;

// a-z to A-Z, nothing else.
std::string upperAscii(std::string_view s);
// Why part is no classic name that DOS takes unchanged once upper-cased;
// empty when it is one.
std::string whyNotShort(std::string_view part);
// Why part cannot be a long name on a long-name DOS; empty when it can.
std::string whyNotLong(std::string_view part);

// part (UTF-8, as the host names it) in place as the bytes of DOS's code
// page 437, which DOS shows; why it cannot be, with part unchanged.
std::string inCodePage(std::string& part);

struct NamedEntry {
    std::string stored;    // name field: DOS path with backslashes
    std::string longName;  // --long-names: the long path for the comment field,
                           // in code page 437
};

struct NameReport {
    std::vector<NamedEntry> entries;        // one per path, in order
    std::vector<std::string> mapped;        // "long/path -> SHORT\PATH" lines
    std::vector<std::string> errors;        // "path: why" lines
    size_t clashes = 0;                     // of them, names equal but for case
};

// Names every path (its parts as found on the host, "/"-separated) for the
// mode. Paths must be distinct; two that are equal ignoring case are an
// error in every mode.
NameReport nameEntries(const std::vector<std::vector<std::string>>& paths, NameMode mode);

} // namespace qezpack
