// qezpack's command line, the GNU way: --opt=value and --opt value, "--"
// ends the options, numbers are checked whole, usage errors exit with 2.
#include "qezpack/options.h"
#include "qezpack/builtin.h"
#include "qezpack/files.h"
#include "qezpack/report.h"
#include "qezlib/compress.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <getopt.h>

namespace qezpack {

static const char USER_HELP[] =
    "Usage: qezpack [OPTION]... OUTPUT [PATH]...\n"
    "Pack files and folders into a QEZ archive or a self-extracting DOS installer.\n"
    "\n"
    "PATHs are taken relative to -C; with no PATH, all of that folder is packed.\n"
    "A symbolic link is packed as the file or folder it leads to when that lies\n"
    "inside the folder packed from; a link that leads outside it, a dangling link\n"
    "and a link back into a folder being packed are skipped with a warning.\n"
    "The installer is tested with the module's own reader before it is kept.\n"
    "\n"
    "Module:\n"
    "      --dos                put the DOS module QEZSFX.EXE in front: OUTPUT is a\n"
    "                           DOS installer\n"
    "      --host               put the Linux module qezsfx in front, to try an\n"
    "                           installer on Linux\n"
    "      --sfx=MODULE         put the module file MODULE in front\n"
    "\n"
    "Input:\n"
    "  -C, --directory=DIR      take the PATHs relative to DIR (default: .)\n"
    "      --files-from=FILE    read more PATHs from FILE, one a line (- for standard\n"
    "                           input)\n"
    "      --null               the names of --files-from end in a NUL byte, as find\n"
    "                           -print0 writes them\n"
    "      --exclude=PATTERN    leave out paths that match the shell PATTERN\n"
    "                           (repeatable)\n"
    "      --dirs               store folder entries too, so that empty folders are\n"
    "                           made\n"
    "      --text               store 7-bit text files with LF line ends, which DOS\n"
    "                           writes as CR LF\n"
    "\n"
    "Names:\n"
    "      --dos-names          give each name that DOS cannot take a unique 8.3 name\n"
    "      --long-names         keep long names for a DOS with long names; plain DOS\n"
    "                           extracts their 8.3 names\n"
    "\n"
    "Archive:\n"
    "      --comment=TEXT       the archive comment (\\n a line break, \\\\ a backslash)\n"
    "      --comment-file=FILE  the archive comment from FILE\n"
    "      --command-line=ARGS  the module's built-in command line, taken when the\n"
    "                           installer is run without arguments (at most @MAX@\n"
    "                           characters)\n"
    "      --name=NAME          the archive name stored in the installer (default: the\n"
    "                           file name of OUTPUT); give it when packing to another\n"
    "                           name, so that the bytes stay the same\n"
    "      --password=TEXT      garble every entry with TEXT; the installer needs\n"
    "                           -gTEXT\n"
    "      --method=N           0 stores every file, 1 compresses every file; by\n"
    "                           default a file is compressed when it shrinks\n"
    "      --level=N            compression effort, 1 (fastest) to 10 (smallest),\n"
    "                           default 3; each level's CPU time and size against\n"
    "                           gzip -9 of each file (text, programs, C headers):\n"
    "                             1      0.2-0.5 x the time, 2-6% larger\n"
    "                             2      0.3-0.8 x, from 1% smaller to 0.6% larger\n"
    "                             3      0.45-0.95 x, 0-1.5% smaller\n"
    "                             4      0.8-4.6 x, 2-3% smaller\n"
    "                             5-8    1.1-7.7 x, 2.5-4% smaller\n"
    "                             9      1.4-8.8 x, 3-4% smaller\n"
    "                             10     about twice the time of 9, 0.2% less\n"
    "\n"
    "Run:\n"
    "  -j, --jobs=N             compress on N threads (default: one per core this\n"
    "                           process may run on; 1 starts no thread)\n"
    "      --no-verify          keep the installer without testing it\n"
    "      --dry-run            check everything and show what would be stored (names,\n"
    "                           text or binary, the module, what the installer shows\n"
    "                           run without arguments), but write nothing\n"
    "      --force              replace an existing OUTPUT that is no QEZ archive\n"
    "  -q, --quiet              no progress line and no notes\n"
    "  -v, --verbose            list each entry as stored, and the module used\n"
    "      --help               display this help and exit\n"
    "      --help-all           display this help and the options for tests, and exit\n"
    "      --version            output version information and exit\n";

// The help with the module's limit in place of @MAX@.
static std::string userHelp()
{
    // The find must succeed: replace at npos would throw. Only the first @MAX@ is replaced, and
    // its length is the 5, so keep exactly one mark in USER_HELP.
    std::string help = USER_HELP;
    help.replace(help.find("@MAX@"), 5, std::to_string(BUILT_IN_LINE_MAX));
    return help;
}

// Shown by --help-all alone, between the user's help and HELP_END. The options themselves are
// parsed in any run, whether or not this text was asked for.
static const char TEST_HELP[] =
    "\n"
    "For tests:\n"
    "      --method=N           2 or 3: store that method value, every file\n"
    "                           compressed (the module decodes 1 to 3 alike)\n"
    "      --modifier=N         the entries' password modifier, 0 to 255\n"
    "      --secured            mark the archive as secured\n";

// Kept apart from USER_HELP so that the test options can go in between; both help texts end with
// it.
static const char HELP_END[] =
    "\n"
    "Examples:\n"
    "  qezpack --dos -C myapp SETUP.EXE\n"
    "                           a DOS installer of all files in the folder myapp\n"
    "  qezpack --dos --text --command-line=\"-ym\" SETUP.EXE README.TXT BIN\n"
    "                           an installer that makes its folders without asking\n"
    "  qezpack --dos --long-names --exclude='*.o' SETUP.EXE src\n"
    "                           long names for DOS with long names, 8.3 names for\n"
    "                           the others\n"
    "\n"
    "Exit status:\n"
    "  0                        the installer was written and tested\n"
    "  1                        bad input or a failure; nothing is left behind\n"
    "  2                        a usage error\n"
    "\n"
    "Report bugs to the QEZSFX issue tracker.\n";

static const char VERSION[] =
    "qezpack (QEZSFX) 2.60\n"
    "Copyright (c) 2026 The QEZSFX developers.\n"
    "License: MIT (see the file LICENSE).\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// Answers text as a decimal number from low to high, both included. Any other text ends in
// usageError, which does not return, so a caller gets only values in range. option is the long
// name without its dashes, and the message names it that way for -j too.
static int number(const char* option, const char* text, int low, int high)
{
    // strtol sets errno on overflow but does not clear it on success, so an old value would make a
    // good number fail.
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    // Each test catches what the others let through. Empty text would parse as 0 and pass where
    // low is 0; "12x" stops at the x; " 5" would parse as 5, since strtol skips leading blanks.
    // The range is checked while v is still a long, so the cast below cuts nothing off. "+5" is
    // taken as 5.
    if (*text == 0 || *end != 0 || errno != 0 || v < low || v > high || std::isspace((unsigned char)*text))
        usageError(std::string("--") + option + ": '" + shown(text) + "' is not a number from " + std::to_string(low) +
                   " to " + std::to_string(high));
    return (int)v;
}

std::string unescapeComment(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
            out += '\n';
            i++;
        } else if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\\') {
            out += '\\';
            i++;
        } else {
            // A backslash before any other character, or as the last one, lands here and is kept;
            // the i + 1 tests above keep the look-ahead inside the text.
            out += s[i];
        }
    }
    return out;
}

// A comment file's CR LF line ends as LF, as the module prints a comment's
// line ends (DOS writes them as CR LF); a lone CR stays.
static std::string lfLineEnds(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    // Only the CR of a pair is dropped, and its LF is copied in the next round: "a\r\nb\r" gives
    // "a\nb\r". The bound test keeps a CR that is the last byte.
    for (size_t i = 0; i < text.size(); i++)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    return out;
}

// Values for the long options without a letter. They start at 256, above any character, so they
// cannot clash with 'C', 'j', 'q' or 'v' in the switch, and the error branch can tell them from a
// letter. They need only be distinct; the order means nothing.
enum {
    OPT_DOS = 256, OPT_HOST, OPT_SFX, OPT_FILES_FROM, OPT_EXCLUDE, OPT_DIRS, OPT_TEXT,
    OPT_DOS_NAMES, OPT_LONG_NAMES, OPT_COMMENT, OPT_COMMENT_FILE, OPT_COMMAND_LINE,
    OPT_PASSWORD, OPT_METHOD, OPT_LEVEL, OPT_NO_VERIFY, OPT_FORCE, OPT_HELP, OPT_HELP_ALL,
    OPT_VERSION, OPT_MODIFIER, OPT_SECURED, OPT_NAME, OPT_DRY_RUN, OPT_NULL,
};

// Works in three steps: the option loop fills o from left to right, the operands left over become
// OUTPUT and the PATHs, and the comment file is read last. For an option given twice the later
// value counts, except for the lists, the module choice and the names mode. The caller must look
// at info first: when it is set, parsing stopped early and output is empty.
Options parseOptions(int argc, char** argv)
{
    // With a null flag pointer getopt_long returns the last column. An option that also has a
    // letter returns that letter, so both spellings share one case. The row of zeros ends the
    // table and must stay last.
    static const option longOptions[] = {
        { "dos", no_argument, nullptr, OPT_DOS },
        { "host", no_argument, nullptr, OPT_HOST },
        { "sfx", required_argument, nullptr, OPT_SFX },
        { "directory", required_argument, nullptr, 'C' },
        { "files-from", required_argument, nullptr, OPT_FILES_FROM },
        { "null", no_argument, nullptr, OPT_NULL },
        { "exclude", required_argument, nullptr, OPT_EXCLUDE },
        { "dirs", no_argument, nullptr, OPT_DIRS },
        { "text", no_argument, nullptr, OPT_TEXT },
        { "dos-names", no_argument, nullptr, OPT_DOS_NAMES },
        { "long-names", no_argument, nullptr, OPT_LONG_NAMES },
        { "comment", required_argument, nullptr, OPT_COMMENT },
        { "comment-file", required_argument, nullptr, OPT_COMMENT_FILE },
        { "command-line", required_argument, nullptr, OPT_COMMAND_LINE },
        { "password", required_argument, nullptr, OPT_PASSWORD },
        { "method", required_argument, nullptr, OPT_METHOD },
        { "level", required_argument, nullptr, OPT_LEVEL },
        { "jobs", required_argument, nullptr, 'j' },
        { "no-verify", no_argument, nullptr, OPT_NO_VERIFY },
        { "dry-run", no_argument, nullptr, OPT_DRY_RUN },
        { "force", no_argument, nullptr, OPT_FORCE },
        { "quiet", no_argument, nullptr, 'q' },
        { "verbose", no_argument, nullptr, 'v' },
        { "help", no_argument, nullptr, OPT_HELP },
        { "help-all", no_argument, nullptr, OPT_HELP_ALL },
        { "version", no_argument, nullptr, OPT_VERSION },
        { "modifier", required_argument, nullptr, OPT_MODIFIER },
        { "secured", no_argument, nullptr, OPT_SECURED },
        { "name", required_argument, nullptr, OPT_NAME },
        { nullptr, 0, nullptr, 0 },
    };
    Options o;
    // A program can be started with an empty argv, so argv[0] is looked at only after the count
    // and the null test.
    o.program = argc > 0 && argv[0] ? argv[0] : "";
    // Holds only the name during the loop, so that a later --comment can still cancel it.
    std::string commentFile;
    bool sawModule = false;
    // Counts a module option as seen whatever it chose, so even --dos --dos is refused, not just
    // two different ones.
    auto module = [&](ModuleChoice m) {
        if (sawModule)
            usageError("--dos, --host and --sfx name the module: give one of them");
        sawModule = true;
        o.module = m;
    };
    // Silences getopt's own messages; the switch below reports errors through usageError instead.
    opterr = 0;
    // optind is a global of getopt; 1 is the first argument after the program name.
    optind = 1;
    int c;
    // The leading ':' makes a missing value come back as ':' rather than '?', which gives it its
    // own message. GNU getopt moves operands behind the options as it goes, so options may also
    // follow OUTPUT and the PATHs, unless POSIXLY_CORRECT is set.
    while ((c = getopt_long(argc, argv, ":C:j:qv", longOptions, nullptr)) != -1) {
        switch (c) {
        case OPT_DOS: module(ModuleChoice::Dos); break;
        case OPT_HOST: module(ModuleChoice::Host); break;
        case OPT_SFX: module(ModuleChoice::Path); o.modulePath = optarg; break;
        case 'C': o.baseDir = optarg; break;
        case OPT_FILES_FROM: o.filesFrom.push_back(optarg); break;
        case OPT_NULL: o.nullSeparated = true; break;
        case OPT_EXCLUDE: o.excludes.push_back(optarg); break;
        case OPT_DIRS: o.dirs = true; break;
        case OPT_TEXT: o.text = true; break;
        case OPT_DOS_NAMES:
            // --long-names wins in either order: given first, it has already left Strict and this
            // test fails; given second, it overwrites DosNames.
            if (o.names == NameMode::Strict)
                o.names = NameMode::DosNames;
            break;
        case OPT_LONG_NAMES: o.names = NameMode::LongNames; break;
        // Clearing commentFile lets the later of the two comment options count. --comment-file=F
        // --comment=x gives x; the other way round the file, read after the loop, replaces x.
        // commentGiven tells an empty comment from none.
        case OPT_COMMENT: o.comment = unescapeComment(optarg); o.commentGiven = true; commentFile.clear(); break;
        case OPT_COMMENT_FILE: commentFile = optarg; o.commentGiven = true; break;
        // The flag keeps an empty line that was given apart from no option at all.
        case OPT_COMMAND_LINE: o.commandLine = optarg; o.commandLineGiven = true; break;
        case OPT_PASSWORD:
            o.password = optarg;
            // Options has no flag for a given password, so an empty one could not be told from
            // none.
            if (o.password.empty())
                usageError("--password: the password is empty");
            break;
        // The default of -1 lies below the range taken here, so no --method value can stand for
        // "compress when smaller".
        case OPT_METHOD: o.method = number("method", optarg, 0, qez::MAX_METHOD); break;
        case OPT_LEVEL: o.level = number("level", optarg, qez::MIN_LEVEL, qez::MAX_LEVEL); break;
        // Starts at 1 because a 0 in jobs means one per core; leaving the option out is the way to
        // ask for that.
        case 'j': o.jobs = (unsigned)number("jobs", optarg, 1, 256); break;
        case OPT_NO_VERIFY: o.verify = false; break;
        case OPT_DRY_RUN: o.dryRun = true; break;
        case OPT_FORCE: o.force = true; break;
        // -q and -v each undo the other, so the last one given holds and the two are not both set.
        case 'q': o.quiet = true; o.verbose = false; break;
        case 'v': o.verbose = true; o.quiet = false; break;
        // Returns at once: what follows on the line is not looked at and no OUTPUT is needed. A
        // usage error before it still ends the run.
        case OPT_HELP: o.info = userHelp() + HELP_END; return o;
        case OPT_HELP_ALL: o.info = userHelp() + TEST_HELP + HELP_END; return o;
        case OPT_VERSION: o.info = VERSION; return o;
        case OPT_MODIFIER: o.modifier = number("modifier", optarg, 0, 255); break;
        case OPT_SECURED: o.secured = true; break;
        case OPT_NAME: o.archiveName = optarg; break;
        // getopt has already stepped past the option, so it stands at optind - 1. No break is
        // needed here or below, as usageError does not return.
        case ':': usageError("option '" + shown(argv[optind - 1]) + "' needs a value");
        default:
            // optopt holds the letter of an unknown short option, 0 for an unknown long one, and
            // the table's value for a long one given a value it does not take. So -x names the
            // letter x, while --foo (0) and --dos=1 (256) are shown whole by the message below.
            if (optopt && optopt < 256)
                usageError(std::string("invalid option -- '") + (char)optopt + "'");
            usageError("unrecognized option '" + shown(argv[optind - 1]) + "'");
        }
    }
    // By now the options are used up and optind is the index of the first operand.
    if (optind >= argc)
        usageError("no OUTPUT given");
    o.output = argv[optind++];
    // An empty argument is still an operand, as a quoted shell variable without a value makes one,
    // so the count above does not catch it.
    if (o.output.empty())
        usageError("OUTPUT is an empty name");
    // With no operand left, paths stays empty, which stands for the whole folder.
    for (; optind < argc; optind++)
        o.paths.push_back(argv[optind]);
    // Read after all checks of the command line, so a usage error is reported before the file is
    // touched. Only line ends are changed: a backslash followed by n in the file stays as two
    // characters, unlike in --comment.
    if (!commentFile.empty())
        o.comment = lfLineEnds(readWholeFile(commentFile));
    return o;
}

} // namespace qezpack
