// Reading the built-in command line the way the module does, and the
// mistakes that make an installer run without arguments do nothing.
#include "qezpack/builtin.h"
#include "qezpack/names.h"
#include "qezpack/report.h"

namespace qezpack {

// Splits a stored comment into the built-in command line and the text shown after it, then sorts
// the line's arguments into switches, a target directory and files. The result feeds a second
// check, which turns a password or path that would leave the installer with nothing to extract
// into a message. Both work on plain values and keep no state between calls. An empty message
// means no fault was found, so callers must test for that.
BuiltInLine readBuiltInLine(const std::string& comment)
{
    BuiltInLine l;
    l.shownComment = comment;
    if (comment.rfind(BUILT_IN_MARK, 0) != 0)
        return l;
    l.present = true;
    size_t end = BUILT_IN_MARK_LENGTH;
    // Stops at the line break or the length limit, whichever comes first; beyond the limit, the
    // rest of the line stays in shownComment.
    while (end < comment.size() && end - BUILT_IN_MARK_LENGTH < BUILT_IN_LINE_MAX && comment[end] != '\n')
        end++;
    l.text = comment.substr(BUILT_IN_MARK_LENGTH, end - BUILT_IN_MARK_LENGTH);
    l.shownComment = comment.substr(end < comment.size() && comment[end] == '\n' ? end + 1 : end);
    char switchChar = 0;
    bool endOfSwitches = false;
    for (size_t at = 0; at < l.text.size();) {
        size_t blank = l.text.find(' ', at);
        if (blank == std::string::npos)
            blank = l.text.size();
        std::string arg = l.text.substr(at, blank - at);
        at = blank + 1;
        // Two blanks in a row give an empty argument; skipping it keeps arg[0] and the search for
        // the last character valid below.
        if (arg.empty())
            continue;
        l.args.push_back(arg);
        if (!endOfSwitches && !switchChar && (arg[0] == '-' || arg[0] == '/'))
            switchChar = arg[0];
        // Only the character fixed first marks switches: after "-x", an argument "/g" is a name,
        // not a switch.
        if (!endOfSwitches && switchChar && arg[0] == switchChar) {
            if (arg.size() == 2 && arg[1] == switchChar) {
                endOfSwitches = true;
                continue;
            }
            for (size_t i = 1; i < arg.size(); i++) {
                char c = upperAscii(std::string(1, arg[i]))[0];
                l.letters += c;
                // "-xgAb" sets the letters X and G and the password "Ab", its case kept; a bare
                // "-g" sets only the letter.
                if (c == 'G' && i + 1 < arg.size()) {
                    l.passwordGiven = true;
                    l.password = arg.substr(i + 1);
                    break;
                }
            }
            continue;
        }
        size_t last = arg.find_last_not_of(' ');
        char tail = arg[last];
        // Order matters: in "A.TXT C:\OUT\" the directory comes after a file and so lands in
        // files.
        if (l.files.empty() && l.targetDir.empty() && (tail == '\\' || tail == '/' || tail == ':'))
            l.targetDir = arg;
        else
            l.files.push_back(arg);
    }
    return l;
}

static bool hasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// Answers the first fault only, the password before the paths.
std::string builtInLineFault(const BuiltInLine& l, const std::string& password, const std::string& what)
{
    if (!password.empty() && !l.args.empty()) {
        if (!l.passwordGiven)
            return what + " has no password switch: run without arguments, the installer skips every file "
                          "as encrypted; put -g" + shownDos(password) + " into it, or leave the built-in "
                          "command line out and have the user type -gPASSWORD";
        if (l.password != password)
            return what + ": its -g" + shownDos(l.password) + " is not the password of --password, so the installer "
                          "run without arguments skips every file; make them the same";
    }
    for (const std::string& f : l.files) {
        // Stored names have no drive and no leading separator: such a file
        // argument selects nothing, and was meant as the target directory.
        bool rooted = (f.size() >= 2 && f[1] == ':') || f[0] == '\\' || f[0] == '/';
        if (!rooted)
            continue;
        // With a target already set, or a wildcard in the name, a backslash at the end would not
        // be the remedy, so the message explains the rule instead.
        if (!l.targetDir.empty() || hasWildcard(f))
            return what + ": " + shownDos(f) + " is taken as a file to extract and selects none (the target "
                          "directory is the first name ending in a backslash, before any file)";
        return what + ": " + shownDos(f) + " is taken as a file to extract, not as the target directory, and "
                      "selects none; a target directory ends in a backslash: " + shownDos(f) + "\\";
    }
    return "";
}

} // namespace qezpack
