// The built-in command line as the module takes it when the installer is
// run without arguments, and the comment it then shows; read back from
// the comment as stored, so that qezpack can warn the author of a line
// that would do nothing.
#pragma once

#include "driver/driver.h"

#include <string>
#include <vector>

namespace qezpack {

// The module copies at most this much of the line behind "))" (its buffer
// keeps a NUL and one byte more).
constexpr size_t BUILT_IN_LINE_MAX = BUILT_IN_ARGS_SIZE - 2;

struct BuiltInLine {
    bool present = false;             // the comment begins with "))"
    std::string text;                 // what the module copies of the line
    std::vector<std::string> args;    // split at blanks
    std::string letters;              // the switch letters set, upper-cased
    bool passwordGiven = false;       // a G with text behind it
    std::string password;
    std::string targetDir;
    std::vector<std::string> files;   // file arguments, in order
    std::string shownComment;         // the comment as shown after the line is taken
};

// The module's rules: blanks separate arguments (a tab does not); the first
// "-" or "/" fixes the switch character; "--" ends the switches; a G takes
// the rest of its argument as the password; the first name ending in a
// backslash, "/" or ":", before any file argument, is the target directory.
BuiltInLine readBuiltInLine(const std::string& comment);

// Why the line would leave a person who just runs the installer without
// what the author meant; empty when nothing is wrong. what names the
// line's source in the message.
std::string builtInLineFault(const BuiltInLine& line, const std::string& password, const std::string& what);

// The line's file specs that select no entry, tried with the module's own
// selection (and its switch P) on every entry's stored name and, where
// there is one, its long name; "" when each selects some entry, else the
// refusal naming the first that selects none.
struct StoredName {
    std::string name;      // as stored, backslashes between its parts
    std::string longName;  // --long-names: the long path; else ""
};
std::string unselectingSpecFault(const BuiltInLine& line, const std::vector<StoredName>& names,
                                 const std::string& what);

} // namespace qezpack
