// qezx's options and modes (qezx.h says what qezx is and how it fails).
#include "qezx.h"
#include "corerun.h"
#include "json.h"
#include "salvage.h"
#include "survey.h"
#include "verdict.h"

#include "archive/archive.h"
#include "driver/driver.h"
#include "entries/entries.h"
#include "fs/fs.h"
#include "platform/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifndef QEZX_VERSION
// It has to be a string literal, because VERSION joins it to the literals around it.
#define QEZX_VERSION "0"
#endif

namespace qezx {

void usageError(const std::string& why)
{
    throw Failure(why, EXIT_USAGE, true);
}

void fileFailure(const std::string& file, const std::string& what, int code)
{
    throw Failure(file + ": " + what, code);
}

namespace {

// The option list and exit statuses here repeat what main parses and the EXIT_ values below, so a
// change there has to be made here as well.
const char HELP[] =
    "Usage: qezx [OPTION]... FILE [COMMAND] [SWITCHES] [DIRECTORY/] [FILES...]\n"
    "  or:  qezx --test|--list|--json [OPTION]... FILE...\n"
    "  or:  qezx --extract=DIR [OPTION]... FILE...\n"
    "  or:  qezx --to-stdout FILE [SWITCHES] [FILES...]\n"
    "Lists, tests or extracts the archive in FILE as the installer itself would,\n"
    "without running anything from FILE.\n"
    "\n"
    "FILE is a DOS installer (an archive behind an MZ program), a Linux installer\n"
    "made with the host module, or a bare archive. Everything after FILE is the\n"
    "installer's own command line: its commands, switches and texts are the\n"
    "module's; \"qezx FILE -?\" shows them. A target directory ends in \"/\".\n"
    "\n"
    "Examples:\n"
    "  qezx SETUP.EXE -l             list the contents\n"
    "  qezx SETUP.EXE -t             test every entry against its CRC-32\n"
    "  qezx SETUP.EXE -x -y out/     extract with paths into out/, no questions\n"
    "  qezx --test *.EXE             one line per installer: OK, damaged, ...\n"
    "  qezx -p SETUP.EXE README.TXT  README.TXT's data to standard output\n"
    "\n"
    "Options (before FILE):\n"
    "      --built-in        apply the installer's built-in command line, as the\n"
    "                          installer does when run without arguments\n"
    "  -q, --quiet           print only what went wrong (questions too are not\n"
    "                          shown: answer them with -y)\n"
    "      --test            test every FILE, one line each\n"
    "      --list            list every FILE with full paths\n"
    "      --json            list every FILE as one line of JSON\n"
    "      --extract=DIR     extract each FILE into DIR/NAME/ (NAME: FILE's name\n"
    "                          without its extension)\n"
    "  -p, -O, --to-stdout   write the selected entries' data to standard output\n"
    "      --salvage         after a bad header or a damaged entry, search on for\n"
    "                          the next header; with -t, -e, -x, --test, --extract\n"
    "                          or --to-stdout\n"
    "      --password=WORD   the password for --test, --extract and --to-stdout (the\n"
    "                          installer's own command line takes -gWORD)\n"
    "      --help            show this help and exit\n"
    "      --version         show the version and exit\n"
    "  --                    ends qezx's options: the next argument is FILE\n"
    "(--help and --version count only as the one argument.)\n"
    "\n"
    "Switch d (display program) is accepted, but qezx never runs a display\n"
    "program. Without --built-in, a built-in command line is not applied.\n"
    "\n"
    "Exit status:\n"
    "  0  success\n"
    "  1  an error: damage, a data error, scrambled entries skipped without the\n"
    "     password, a FILE spec that matched no entry, or any error of the module\n"
    "  2  a usage error\n"
    "  3  FILE holds no QEZ archive (with several FILEs: the only failures)\n";

const char VERSION[] =
    "qezx (QEZSFX) " QEZX_VERSION "\n"
    "Copyright (c) 2026 The QEZSFX developers.\n"
    "License: MIT (see the file LICENSE).\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// Module is what remains when no mode option is given: one FILE, with the rest of the command line
// left to the core.
enum class Mode { Module, Test, List, Json, Extract, ToStdout };

struct Options {
    Mode mode = Mode::Module;
    bool builtIn = false;
    bool quiet = false;
    bool salvage = false;
    bool havePassword = false;
    // usePassword hands out a pointer into this string, so the Options object has to outlive every
    // run that uses it. main holds it to the end.
    std::string password;
    std::string extractDir;
};

// --- Options -----------------------------------------------------------------------

// One of qezx's options into o; false when arg is none (FILE comes).
bool takeOption(const std::string& a, Options& o, int& modes)
{
    auto setMode = [&](Mode m) {
        o.mode = m;
        modes++;
    };
    if (a.size() < 2 || a[0] != '-')
        return false;
    if (a == "--built-in")
        o.builtIn = true;
    else if (a == "-q" || a == "--quiet")
        o.quiet = true;
    else if (a == "--salvage")
        o.salvage = true;
    else if (a == "--test")
        setMode(Mode::Test);
    else if (a == "--list")
        setMode(Mode::List);
    else if (a == "--json")
        setMode(Mode::Json);
    else if (a == "-p" || a == "-O" || a == "--to-stdout")
        setMode(Mode::ToStdout);
    else if (a.rfind("--extract=", 0) == 0) {
        setMode(Mode::Extract);
        o.extractDir = a.substr(10);
        if (o.extractDir.empty())
            usageError("--extract needs a folder (--extract=DIR)");
    } else if (a == "--extract")
        usageError("--extract needs a folder (--extract=DIR)");
    else if (a.rfind("--password=", 0) == 0) {
        o.havePassword = true;
        o.password = a.substr(11);
        if (o.password.empty())
            usageError("--password needs a word (--password=WORD)");
    } else
        usageError("unrecognized option '" + a + "' (FILE comes first)");
    return true;
}

// qezx's options up to FILE, whose index goes to first; checked for the
// combinations that exclude each other.
Options parseOptions(int argc, char** argv, int& first)
{
    Options o;
    int modes = 0;
    for (first = 1; first < argc; first++) {
        if (std::strcmp(argv[first], "--") == 0) {
            first++;
            break;
        }
        if (!takeOption(argv[first], o, modes))
            break;
    }
    if (modes > 1)
        usageError("--test, --list, --json, --extract and --to-stdout exclude each other");
    if (first >= argc)
        usageError("missing FILE");
    if (o.builtIn && o.mode != Mode::Module)
        usageError("--built-in goes with one FILE and the installer's own command line");
    if (o.salvage && (o.mode == Mode::List || o.mode == Mode::Json))
        usageError("--salvage goes with -t, -e, -x, --test, --extract or --to-stdout");
    if (o.mode == Mode::Module && o.havePassword)
        usageError("--password goes with --test, --extract and --to-stdout (give -gWORD)");
    return o;
}

// --- Files and messages ------------------------------------------------------------

void say(const std::string& file, const std::string& what)
{
    // stdout is flushed first, to keep the message behind the core's texts that led to it.
    std::fflush(stdout);
    std::fprintf(stderr, "qezx: %s: %s\n", file.c_str(), what.c_str());
}

// A name that fileProblem refuses as too long is cut to its first 40 characters for messages; a
// shorter one is shown whole.
std::string shownFile(const char* file)
{
    if (std::strlen(file) >= PATH_SIZE)
        return std::string(file, 40) + "...";
    return file;
}

void report(const char* file, const Verdict& v)
{
    for (const std::string& line : v.lines)
        say(shownFile(file), line);
}

// Why FILE cannot be read at all ("" when it can); folder: it is a folder.
// With open, FILE is opened once to see (the survey finds out by itself).
struct FileCheck {
    std::string problem;
    bool folder = false;
};

FileCheck checkFile(const char* file, bool open = false)
{
    // The core keeps its own path in PATH_SIZE bytes; a longer one would
    // make it fall back to a file of the current directory.
    if (std::strlen(file) >= PATH_SIZE)
        return { "name longer than " + std::to_string(PATH_SIZE - 1) + " characters" };
    struct stat st;
    if (stat(file, &st) != 0)
        return { std::strerror(errno) };
    if (S_ISDIR(st.st_mode))
        return { "is a folder", true };
    if (!S_ISREG(st.st_mode))
        return { "not a regular file" };
    if (open) {
        FILE* probe = std::fopen(file, "rb");
        if (!probe)
            return { std::strerror(errno) };
        std::fclose(probe);
    }
    return {};
}

// Sets the same switch and word that -gWORD would. It has to follow startCore, which turns the
// switches off.
void usePassword(const Options& o)
{
    if (!o.havePassword)
        return;
    switches.flag[SW_G] = true;
    switches.password = o.password.c_str();
}

// --- The module's own run ----------------------------------------------------------

// A break ends qezx as it ends the module, its output file removed, also
// while the module's texts are not shown (a run on a console of qezx's own
// leaves the signals to qezx).
void hookBreak()
{
    installBreakHandler(CtrlBreakHandler);
}

// The module's run over file with args (the module's own command line,
// argv[0] first), through the driver's entry. The words stay until the
// next run: the core's switches point into them, and the judging after
// the run reads them.
RunOutcome moduleRun(const char* file, const std::vector<std::string>& args)
{
    static std::vector<std::string> words;
    words = args;
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    RunOutcome outcome;
    runModule((int)words.size(), argv.data(), file, &outcome);
    return outcome;
}

// The last line of a fatal message as printed.
std::string lastLineOf(const char* text)
{
    std::string all = text;
    size_t end = all.find_last_not_of("\r\n");
    if (end == std::string::npos)
        return "";
    size_t start = all.find_last_of('\n', end);
    start = start == std::string::npos ? 0 : start + 1;
    return all.substr(start, end + 1 - start);
}

// The module's command line classified in a run begun over file, as the
// module would first: false when it ended there (a bad switch: its texts
// are shown).
bool classifyCommandLine(const char* file, int count, char** args)
{
    startRun(file);
    return guarded([&] {
        for (int i = 0; i < count; i++)
            classifyArgument(args[i]);
    });
}

// --- qezx FILE [module arguments] --------------------------------------------------

// A DOS drive path among the words of a built-in command line, or "".
std::string drivePathIn(const std::string& line)
{
    size_t i = 0;
    while (i < line.size()) {
        size_t end = line.find(' ', i);
        if (end == std::string::npos)
            end = line.size();
        std::string word = line.substr(i, end - i);
        // Only a word with a letter and then a colon counts: in "-x C:\GAMES" the word "-x" is
        // passed over and "C:\GAMES" is returned. Two spaces in a row make an empty word, which
        // the size test drops.
        if (word.size() >= 2 && word[1] == ':' &&
            ((word[0] >= 'A' && word[0] <= 'Z') || (word[0] >= 'a' && word[0] <= 'z')))
            return word;
        i = end + 1;
    }
    return "";
}

// Without the module's arguments the installer would obey its built-in
// command line: true when it is to (--built-in), said when it is not; a
// line that names a DOS drive path is refused.
bool builtInApplies(const Options& o, const char* file)
{
    SurveyOptions mainOnly;
    mainOnly.mainOnly = true;
    Survey pre = surveyArchive(file, mainOnly);
    const std::string& c = pre.main.comment;
    if (!pre.mainRead || c.rfind(BUILT_IN_MARK, 0) != 0)
        return false;
    std::string line = c.substr(BUILT_IN_MARK_LENGTH, c.find_first_of("\r\n") - BUILT_IN_MARK_LENGTH);
    if (!o.builtIn) {
        say(file, "built-in command line '" + shownName(line) + "' not applied (--built-in applies it)");
        return false;
    }
    std::string drive = drivePathIn(line);
    if (!drive.empty())
        fileFailure(file, "built-in command line '" + shownName(line) + "' names the DOS path " +
                              shownName(drive) + "; give a target directory instead");
    return true;
}

// The module's console for qezx FILE: none with -q; without the percent
// indicator when standard output is no terminal; else the module's own.
const ConsoleIo* moduleConsole(const Options& o)
{
    if (o.quiet)
        return silentConsole();
    return isatty(1) ? nullptr : plainConsole();
}

int salvageMode(const Options& o, const char* file)
{
    if (sw(SW_L) || sw(SW_V))
        usageError("--salvage goes with -t, -e, -x or the default extraction");
    hadArguments = true;
    switches.flag[SW_I] = switches.flag[SW_I] || o.quiet || !isatty(1);
    ConsoleScope console(o.quiet ? silentConsole() : nullptr);
    Verdict v = salvageRun(file);
    report(file, v);
    return v.code;
}

int moduleMode(const Options& o, int argc, char** argv, int first)
{
    const char* file = argv[first];
    FileCheck check = checkFile(file, true);
    if (!check.problem.empty())
        fileFailure(shownFile(file), check.folder ? "not a regular file" : check.problem);

    // The command line first, its texts shown whatever follows: a bad
    // switch ends qezx there, and the help is all that is shown.
    int count = argc - first - 1;
    if (!classifyCommandLine(file, count, argv + first + 1))
        return EXIT_FAILED;
    if (sw(SW_HELP)) {
        printBanner();
        showHelp();
        return EXIT_OK;
    }
    hookBreak();
    bool builtIn = count == 0 && builtInApplies(o, file);
    if (o.salvage)
        return salvageMode(o, file);

    // The module's own command line; "--" alone (an argument, so no
    // built-in command line) when there is none and the built-in one is
    // not to apply.
    std::vector<std::string> args = { "qezx" };
    args.insert(args.end(), argv + first + 1, argv + argc);
    if (count == 0 && !builtIn)
        args.push_back("--");
    RunOutcome run;
    {
        ConsoleScope console(moduleConsole(o));
        run = moduleRun(file, args);
    }
    if (!run.fatal && !run.finished)
        return run.exitCode;   // No or Quit: the module's own end, said by it
    Verdict v = judgeRun(file, run, o.quiet ? lastLineOf(run.fatalText) : "");
    report(file, v);
    return v.code;
}

// --- qezx -p FILE [module arguments] -----------------------------------------------

// The selected entries' data as the survey wrote it: each damaged one, and
// the archive's damage unless the entries already tell it.
Verdict judgeDataOut(const Survey& s)
{
    Verdict v;
    for (const EntryFacts& e : s.entries)
        if (e.selected && (e.data == DataState::CrcError || e.data == DataState::Broken))
            v.add(Finding::Damaged, "entry " + shownName(e.name) + ": " + e.problem);
    bool entryDamage = !v.lines.empty();
    if (!s.damage.empty() && (!entryDamage || !s.complete))
        v.add(Finding::Damaged, "damaged: " + s.damage);
    judgeSelection(s, true, v);
    return v;
}

int toStdoutMode(const Options& o, int argc, char** argv, int first)
{
    const char* file = argv[first];
    FileCheck check = checkFile(file, true);
    if (!check.problem.empty())
        fileFailure(shownFile(file), check.problem);
    if (!classifyCommandLine(file, argc - first - 1, argv + first + 1))
        return EXIT_FAILED;
    usePassword(o);
    if (sw(SW_G) && switches.password[0] == 0)
        usageError("-g needs the password right after it (-gPASSWORD)");
    if (sw(SW_J))
        longNamesInUse = false;
    buildFileSpecs();
    SurveyOptions so;
    so.checkData = true;
    so.selectedOnly = true;
    so.salvage = o.salvage;
    so.dataOut = stdout;
    Survey s = surveyArchive(file, so);
    std::fflush(stdout);
    Verdict v = s.noArchive() ? noArchive(s) : judgeDataOut(s);
    report(file, v);
    return v.code;
}

// --- Many files --------------------------------------------------------------------

// Each file's verdict class, summed up: 0 when all are OK, 3 when the only
// failures are files without an archive, else 1.
struct Tally {
    bool failed = false, foreign = false;
    void add(int code)
    {
        if (code == EXIT_NO_ARCHIVE)
            foreign = true;
        else if (code != EXIT_OK)
            failed = true;
    }
    // Codes 0, 3, 0 give 3, while 0, 3, 1 give 1: one real failure outweighs files that hold no
    // archive.
    int code() const { return failed ? EXIT_FAILED : foreign ? EXIT_NO_ARCHIVE : EXIT_OK; }
};

// The file's one line: okLine when it is OK (not with -q), else its headline.
void fileLine(const Options& o, const char* file, const Verdict& v, const std::string& okLine)
{
    if (v.code == EXIT_OK) {
        if (!o.quiet)
            std::printf("%s: %s\n", file, okLine.c_str());
    } else {
        std::printf("%s: %s\n", file, v.lines[v.headline].c_str());
    }
    std::fflush(stdout);
}

void printSkipped(const char* file, const Survey& s)
{
    for (const SkippedRange& r : s.skipped)
        say(file, "skipped offsets " + std::to_string(r.from) + " to " + std::to_string(r.to) + " (" + r.why +
                      ")");
}

Verdict testOne(const Options& o, const char* file)
{
    FileCheck check = checkFile(file);
    if (!check.problem.empty())
        return Verdict::failed(check.problem);
    startRun(file);
    usePassword(o);
    SurveyOptions so;
    so.checkData = true;
    so.salvage = o.salvage;
    Survey s = surveyArchive(file, so);
    printSkipped(file, s);
    return surveyVerdict(s);
}

int testFiles(const Options& o, int count, char** files)
{
    Tally tally;
    for (int i = 0; i < count; i++) {
        Verdict v = testOne(o, files[i]);
        fileLine(o, shownFile(files[i]).c_str(), v, v.lines.front());
        tally.add(v.code);
    }
    return tally.code();
}

std::string listedName(const EntryFacts& e)
{
    std::string name = shownName(e.name);
    for (char& c : name)
        if (c == '\\')
            c = '/';
    // The empty test comes first because back() on an empty string is undefined. The slash marks a
    // directory, which otherwise looks like a file of size 0.
    if (e.fileType == FT_DIRECTORY && (name.empty() || name.back() != '/'))
        name += '/';
    return name;
}

void printEntries(const Survey& s)
{
    for (const EntryFacts& e : s.entries) {
        char date[20];
        formatDosTimestamp(date, e.timestamp);
        std::printf("%10lu  %s  %s%s\n", (unsigned long)e.originalSize, date, listedName(e).c_str(),
                    e.garbled ? " (scrambled)" : "");
    }
}

// One file's listing: a survey of its headers; a locked archive lists.
Verdict listOne(const char* file, Survey& s)
{
    FileCheck check = checkFile(file);
    if (!check.problem.empty()) {
        s.openError = check.problem;
        return Verdict::failed(check.problem);
    }
    startRun(file);
    s = surveyArchive(file, SurveyOptions());
    Verdict v = surveyVerdict(s);
    return v.finding == Finding::Locked ? Verdict() : v;
}

int listFiles(const Options& o, int count, char** files, bool json)
{
    Tally tally;
    for (int i = 0; i < count; i++) {
        const char* file = files[i];
        Survey s;
        Verdict v = listOne(file, s);
        tally.add(v.code);
        if (json) {
            std::printf("%s\n", surveyJson(file, s).c_str());
            continue;
        }
        uint64_t bytes = 0;
        for (const EntryFacts& e : s.entries)
            bytes += e.originalSize;
        fileLine(o, shownFile(file).c_str(), v, entries(s.entries.size()) + ", " + std::to_string(bytes) + " bytes");
        if (!o.quiet)
            printEntries(s);
    }
    std::fflush(stdout);
    return tally.code();
}

// FILE's name without its folder and extension: the folder it goes to.
std::string stemOf(const std::string& file)
{
    size_t slash = file.find_last_of('/');
    std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
    size_t dot = base.find_last_of('.');
    // Only the last extension goes: "disk/SETUP.1.EXE" gives "SETUP.1". A name whose only dot is
    // its first character is kept whole.
    if (dot != std::string::npos && dot > 0)
        base.erase(dot);
    return base;
}

// One file extracted into target, the module's texts kept off the console:
// by the module's run, or by salvage. processed: the entries extracted.
Verdict extractOne(const Options& o, const char* file, const std::string& target, uint32_t& processed)
{
    std::vector<std::string> args = { "qezx", "-x", "-y", "-i" };
    if (o.havePassword)
        args.push_back("-g" + o.password);
    args.push_back(target);
    ConsoleScope silent(silentConsole());
    if (!o.salvage) {
        RunOutcome run = moduleRun(file, args);
        processed = run.filesProcessed;
        return judgeRun(file, run, lastLineOf(run.fatalText));
    }
    // The core keeps pointers to its arguments for the whole run.
    static std::vector<std::string> kept;
    kept = args;
    std::vector<char*> words;
    for (size_t k = 1; k < kept.size(); k++)
        words.push_back(kept[k].data());
    classifyCommandLine(file, (int)words.size(), words.data());
    hadArguments = true;
    Verdict v = salvageRun(file);
    processed = (uint32_t)filesProcessed;
    return v;
}

int extractFiles(const Options& o, int count, char** files)
{
    Tally tally;
    std::set<std::string> targets;
    hookBreak();
    std::string dir = o.extractDir;
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    for (int i = 0; i < count; i++) {
        const char* file = files[i];
        FileCheck check = checkFile(file);
        std::string target = dir + "/" + stemOf(file) + "/";
        Verdict v;
        uint32_t processed = 0;
        if (!check.problem.empty()) {
            v = Verdict::failed(check.problem);
        } else if (!targets.insert(target).second) {
            v = Verdict::failed("not extracted: " + target + " is also an earlier FILE's folder");
        } else {
            v = extractOne(o, file, target, processed);
            // The file's line is the verdict's headline when it closes the
            // verdict (salvage's damage), else its first; the rest go to
            // standard error.
            if (v.headline != v.lines.size() - 1)
                v.headline = 0;
            for (size_t k = 0; k < v.lines.size(); k++)
                if (k != v.headline)
                    say(shownFile(file), v.lines[k]);
        }
        fileLine(o, shownFile(file).c_str(), v, "OK, " + entries(processed) + " into " + target);
        tally.add(v.code);
    }
    return tally.code();
}

int runMode(const Options& o, int argc, char** argv, int first)
{
    switch (o.mode) {
    case Mode::Module:
        return moduleMode(o, argc, argv, first);
    case Mode::ToStdout:
        return toStdoutMode(o, argc, argv, first);
    case Mode::Test:
        return testFiles(o, argc - first, argv + first);
    case Mode::List:
        return listFiles(o, argc - first, argv + first, false);
    case Mode::Json:
        return listFiles(o, argc - first, argv + first, true);
    case Mode::Extract:
        return extractFiles(o, argc - first, argv + first);
    }
    return EXIT_FAILED;
}

} // namespace

} // namespace qezx

int qezxMain(int argc, char** argv)
{
    using namespace qezx;
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(HELP, stdout);
        return EXIT_OK;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs(VERSION, stdout);
        return EXIT_OK;
    }
    try {
        int first = 0;
        Options o = parseOptions(argc, argv, first);
        return runMode(o, argc, argv, first);
    } catch (const Failure& f) {
        std::fflush(stdout);
        std::fprintf(stderr, "qezx: %s\n", f.what());
        if (f.usage)
            std::fputs("Try 'qezx --help' for more information.\n", stderr);
        return f.code;
    }
}
