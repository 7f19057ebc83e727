// qezx: the module's core run over a file that is given, instead of over the
// running program: a DOS installer (the archive behind the MZ load image), a
// host installer (behind the ELF image) or a bare archive. Everything after
// FILE is the module's own command line, with its texts on standard output;
// qezx adds its own layer: messages "qezx: FILE: what" on standard error,
// an exit status that says what happened, and modes for scripts and for many
// files at once. Nothing in the file is ever executed: the display program
// is never run, and the installer's built-in command line applies only when
// asked for.
#include "corerun.h"
#include "json.h"
#include "survey.h"

#include "archive/archive.h"
#include "driver/driver.h"
#include "entries/entries.h"
#include "fs/fs.h"
#include "platform/host/host.h"
#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifndef QEZX_VERSION
#define QEZX_VERSION "0"
#endif

namespace {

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

enum { EXIT_OK = 0, EXIT_FAILED = 1, EXIT_USAGE = 2, EXIT_NO_ARCHIVE = 3 };

enum class Mode { Module, Test, List, Json, Extract, ToStdout };

struct Options {
    Mode mode = Mode::Module;
    bool builtIn = false;
    bool quiet = false;
    bool salvage = false;
    bool havePassword = false;
    std::string password;
    std::string extractDir;
};

int usageError(const std::string& why)
{
    std::fprintf(stderr, "qezx: %s\nTry 'qezx --help' for more information.\n", why.c_str());
    return EXIT_USAGE;
}

void say(const std::string& file, const std::string& what)
{
    std::fflush(stdout);
    std::fprintf(stderr, "qezx: %s: %s\n", file.c_str(), what.c_str());
}

// Why FILE cannot be read at all, or ""; with open, FILE is opened once to
// see (the survey finds out by itself).
std::string fileProblem(const char* file, bool open = false)
{
    // The core keeps its own path in PATH_SIZE bytes; a longer one would
    // make it fall back to a file of the current directory.
    if (std::strlen(file) >= PATH_SIZE)
        return "name longer than " + std::to_string(PATH_SIZE - 1) + " characters";
    struct stat st;
    if (stat(file, &st) != 0)
        return std::strerror(errno);
    if (S_ISDIR(st.st_mode))
        return "is a folder";
    if (!S_ISREG(st.st_mode))
        return "not a regular file";
    if (!open)
        return "";
    FILE* probe = std::fopen(file, "rb");
    if (!probe)
        return std::strerror(errno);
    std::fclose(probe);
    return "";
}

std::string shownFile(const char* file)
{
    if (std::strlen(file) >= PATH_SIZE)
        return std::string(file, 40) + "...";
    return file;
}

std::string entries(size_t n)
{
    return std::to_string(n) + (n == 1 ? " entry" : " entries");
}

void usePassword(const Options& o)
{
    if (!o.havePassword)
        return;
    switches.flag[SW_G] = true;
    switches.password = o.password.c_str();
}

// --- What a run came to ---------------------------------------------------------

// The verdict on one file: an exit status and the lines that say why
// (without "qezx: FILE: "); the first is the file's line in --test form.
struct Verdict {
    int code = EXIT_OK;
    std::vector<std::string> lines;
};

Verdict noArchive(const Survey& s)
{
    return { EXIT_NO_ARCHIVE, { "no QEZ archive (" + s.noArchiveWhy() + ")" } };
}

// The specs that selected nothing, and the entries skipped as scrambled.
void judgeSelection(const Survey& s, bool refusesScrambled, Verdict& v)
{
    int locked = 0;
    uint64_t matched = 0;
    for (const EntryFacts& e : s.entries) {
        matched |= e.specsMatched;
        if (refusesScrambled && e.selected && e.garbled && !sw(SW_G))
            locked++;
    }
    if (locked > 0) {
        v.code = EXIT_FAILED;
        v.lines.push_back("locked: password needed (" + entries(locked) +
                          " skipped as scrambled; give -gPASSWORD)");
    }
    for (int i = 0; i < switches.fileArgCount; i++) {
        char folded[SPEC_BUFFER_SIZE];
        std::snprintf(folded, sizeof folded, "%s", switches.fileArgs[i]);
        foldNameCase(folded);
        int index = findFileSpec(folded);
        if (index <= 0 || index > 64 || (matched >> (index - 1) & 1))
            continue;
        const char* arg = switches.fileArgs[i];
        std::string line = std::string("no entry matches ") + arg;
        struct stat st;
        if (stat(arg, &st) == 0 && S_ISDIR(st.st_mode))
            line += "; " + std::string(arg) + " is a folder: a target directory needs a trailing '/' (" +
                    arg + "/)";
        else if (stat(arg, &st) == 0 && S_ISREG(st.st_mode))
            line += "; " + std::string(arg) +
                    " is a file here: for several installers use --test, --list or --extract";
        v.code = EXIT_FAILED;
        v.lines.push_back(line);
    }
}

// After the module's run over file (it ended through its fatal path when
// fatal): what happened, from a survey of the same file with the same
// switches.
Verdict judgeRun(const char* file, const RunOutcome& run, const std::string& lastModuleLine)
{
    Verdict v;
    bool touchesData = run.action == 'T' || run.action == 'E';
    if (run.fatal) {
        SurveyOptions o;
        o.checkData = touchesData;
        o.selectedOnly = true;
        Survey s = surveyArchive(file, o);
        if (s.noArchive())
            return noArchive(s);
        v.code = EXIT_FAILED;
        if (!s.damage.empty())
            v.lines.push_back("damaged: " + s.damage +
                              (s.damagedEntries == 2   ? " (and 1 more damaged entry)"
                               : s.damagedEntries > 2 ? " (and " + std::to_string(s.damagedEntries - 1) +
                                                            " more damaged entries)"
                                                      : std::string()));
        else if (run.errors != 0)
            v.lines.push_back(std::to_string(run.errors) + " error(s)");
        else if (!lastModuleLine.empty())
            v.lines.push_back(lastModuleLine);
        else
            v.lines.push_back("stopped by an error (the installer's message is above)");
        return v;
    }
    Survey s = surveyArchive(file, SurveyOptions());
    judgeSelection(s, touchesData, v);
    return v;
}

void report(const char* file, const Verdict& v)
{
    for (const std::string& line : v.lines)
        say(shownFile(file), line);
}

// --- The module's own run --------------------------------------------------------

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

// The last line of the fatal message as printed.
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

// The action of the command line, as the run settles it.
char settledAction()
{
    if (sw(SW_L) || sw(SW_V))
        return 'L';
    if (sw(SW_T))
        return 'T';
    return 'E';
}

// --- Salvage ---------------------------------------------------------------------

// Tests or extracts every entry the survey reached, good ones only for
// extraction, with the module's texts; the ranges skipped and what was lost
// go to standard error.
Verdict salvageRun(const char* file)
{
    Verdict v;
    action = settledAction();
    extractWithPath = action == 'E' && !sw(SW_E);
    if (sw(SW_J))
        longNamesInUse = false;
    foldNameCase(switches.targetDir);
    buildFileSpecs();

    SurveyOptions o;
    o.checkData = true;
    o.salvage = true;
    Survey s = surveyArchive(file, o);
    if (s.noArchive())
        return noArchive(s);
    if (!s.openError.empty())
        return { EXIT_FAILED, { s.openError } };

    printHead();
    char date[20];
    formatDosTimestamp(date, s.main.timestamp);
    std::printf("Archive date      : %s\n", date);
    printComment(s.main.comment.c_str());

    std::vector<std::string> notes;
    archiveStream = openStream(ownPath, "rb");
    if (archiveStream) {
        setvbuf(archiveStream, (char*)archiveBuffer, _IOFBF, ARCHIVE_BUFFER_SIZE);
        for (const EntryFacts& e : s.entries) {
            std::fseek(archiveStream, (long)e.headerOffset, SEEK_SET);
            if (!guarded([] { readHeader(false); }))
                continue;
            if (selectEntry() == 0)
                continue;
            if (action == 'T') {
                bool tested = false;
                guarded([&] { tested = testEntry(); });
                if (tested)
                    countProcessed();
                continue;
            }
            if (e.data == DataState::Locked) {
                guarded([] { entryRefused(); });
                continue;
            }
            if (e.data != DataState::Ok) {
                putNameLine("Skipped ", header.name);
                notes.push_back("entry " + shownName(e.name) + ": damaged (" + e.problem +
                                "), not extracted");
                continue;
            }
            bool extracted = false;
            if (!guarded([&] { extracted = extractEntry(); })) {
                discardPendingOutput();
                ExitCleanup();
            } else if (extracted) {
                countProcessed();
            }
        }
        closeStream(archiveStream);
        archiveStream = nullptr;
    }
    std::printf(" %5d file(s)\n", filesProcessed);
    std::fflush(stdout);

    for (const SkippedRange& r : s.skipped)
        v.lines.push_back("skipped offsets " + std::to_string(r.from) + " to " +
                          std::to_string(r.to) + " (" + r.why + ")");
    v.lines.insert(v.lines.end(), notes.begin(), notes.end());
    if (!s.damage.empty() || !s.skipped.empty()) {
        int good = 0;
        for (const EntryFacts& e : s.entries)
            good += e.data == DataState::Ok;
        uint64_t bytes = 0;
        for (const SkippedRange& r : s.skipped)
            bytes += r.to - r.from;
        std::string lost;
        if (s.damagedEntries > 0)
            lost += "; left out " + entries(s.damagedEntries) + " with bad data";
        if (!s.skipped.empty())
            lost += "; skipped " + std::to_string(bytes) + " bytes";
        v.code = EXIT_FAILED;
        v.lines.push_back("damaged: " + s.damage + "; salvaged " + entries(good) + lost);
    }
    Verdict selection;
    judgeSelection(s, true, selection);
    if (selection.code != EXIT_OK) {
        v.code = EXIT_FAILED;
        v.lines.insert(v.lines.end(), selection.lines.begin(), selection.lines.end());
    }
    return v;
}

// --- qezx FILE [module arguments] ----------------------------------------------

// A DOS drive path among the words of a built-in command line, or "".
std::string drivePathIn(const std::string& line)
{
    size_t i = 0;
    while (i < line.size()) {
        size_t end = line.find(' ', i);
        if (end == std::string::npos)
            end = line.size();
        std::string word = line.substr(i, end - i);
        if (word.size() >= 2 && word[1] == ':' &&
            ((word[0] >= 'A' && word[0] <= 'Z') || (word[0] >= 'a' && word[0] <= 'z')))
            return word;
        i = end + 1;
    }
    return "";
}

int moduleMode(const Options& o, int argc, char** argv, int first)
{
    const char* file = argv[first];
    std::string problem = fileProblem(file, true);
    if (!problem.empty()) {
        say(shownFile(file), problem == "is a folder" ? "not a regular file" : problem);
        return EXIT_FAILED;
    }
    // The command line first, its texts shown whatever follows: a bad switch
    // ends qezx there, and the help is all that is shown.
    startRun(file);
    if (!guarded([&] {
            for (int i = first + 1; i < argc; i++)
                classifyArgument(argv[i]);
        }))
        return EXIT_FAILED;
    bool moduleArguments = argc > first + 1;
    if (sw(SW_HELP)) {
        printBanner();
        showHelp();
        return EXIT_OK;
    }
    hookBreak();

    // Without arguments the installer would obey its built-in command line.
    bool builtInApplies = false;
    if (!moduleArguments) {
        SurveyOptions mainOnly;
        mainOnly.mainOnly = true;
        Survey pre = surveyArchive(file, mainOnly);
        const std::string& c = pre.main.comment;
        if (pre.mainRead && c.size() >= 2 && c[0] == ')' && c[1] == ')') {
            std::string line = c.substr(2, c.find_first_of("\r\n") - 2);
            if (!o.builtIn) {
                say(file, "built-in command line '" + shownName(line) +
                              "' not applied (--built-in applies it)");
            } else {
                std::string drive = drivePathIn(line);
                if (!drive.empty()) {
                    say(file, "built-in command line '" + shownName(line) + "' names the DOS path " +
                                  shownName(drive) + "; give a target directory instead");
                    return EXIT_FAILED;
                }
                builtInApplies = true;
            }
        }
    }
    bool noIndicator = o.quiet || !isatty(1);

    if (o.salvage) {
        if (sw(SW_L) || sw(SW_V))
            return usageError("--salvage goes with -t, -e, -x or the default extraction");
        hadArguments = true;
        switches.flag[SW_I] = switches.flag[SW_I] || noIndicator;
        ConsoleScope quiet(o.quiet ? silentConsole() : nullptr);
        Verdict v = salvageRun(file);
        report(file, v);
        return v.code;
    }

    // The module's own command line, and "--" alone (an argument, so no
    // built-in command line) when there are none and the built-in one is
    // not to apply.
    std::vector<std::string> args = { "qezx" };
    for (int i = first + 1; i < argc; i++)
        args.push_back(argv[i]);
    if (args.size() == 1 && !builtInApplies)
        args.push_back("--");
    RunOutcome run;
    {
        ConsoleScope console(o.quiet ? silentConsole() : noIndicator ? plainConsole() : nullptr);
        run = moduleRun(file, args);
    }
    if (!run.fatal && !run.finished)
        return run.exitCode;   // a No or Quit answer: the module's own end
    Verdict v = judgeRun(file, run, o.quiet ? lastLineOf(run.fatalText) : "");
    report(file, v);
    return v.code;
}

// --- qezx -p FILE [module arguments] ---------------------------------------------

int toStdoutMode(const Options& o, int argc, char** argv, int first)
{
    const char* file = argv[first];
    std::string problem = fileProblem(file, true);
    if (!problem.empty()) {
        say(shownFile(file), problem);
        return EXIT_FAILED;
    }
    FILE* out = stdout;
    startRun(file);
    usePassword(o);
    for (int i = first + 1; i < argc; i++)
        classifyArgument(argv[i]);
    if (sw(SW_G) && switches.password[0] == 0)
        return usageError("-g needs the password right after it (-gPASSWORD)");
    if (sw(SW_J))
        longNamesInUse = false;
    buildFileSpecs();
    SurveyOptions so;
    so.checkData = true;
    so.selectedOnly = true;
    so.salvage = o.salvage;
    so.dataOut = out;
    Survey s = surveyArchive(file, so);
    std::fflush(out);
    if (s.noArchive()) {
        report(file, noArchive(s));
        return EXIT_NO_ARCHIVE;
    }
    Verdict v;
    for (const EntryFacts& e : s.entries)
        if (e.selected && (e.data == DataState::CrcError || e.data == DataState::Broken))
            v.lines.push_back("entry " + shownName(e.name) + ": " + e.problem);
    bool entryDamage = !v.lines.empty();
    if (!s.damage.empty() && (!entryDamage || !s.complete))
        v.lines.push_back("damaged: " + s.damage);
    if (!v.lines.empty())
        v.code = EXIT_FAILED;
    judgeSelection(s, true, v);
    report(file, v);
    return v.code;
}

// --- Many files -----------------------------------------------------------------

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
    int code() const { return failed ? EXIT_FAILED : foreign ? EXIT_NO_ARCHIVE : EXIT_OK; }
};

// The survey's verdict in the --test words.
Verdict surveyVerdict(const Survey& s)
{
    if (!s.openError.empty())
        return { EXIT_FAILED, { s.openError } };
    if (s.noArchive())
        return noArchive(s);
    if (!s.damage.empty())
        return { EXIT_FAILED, { "damaged: " + s.damage } };
    int locked = s.lockedEntries();
    if (locked > 0)
        return { EXIT_FAILED, { "locked: password needed" + (locked < (int)s.entries.size()
                                                                ? " (" + entries(locked) + " of " +
                                                                      std::to_string(s.entries.size()) + ")"
                                                                : std::string()) } };
    return { EXIT_OK, { "OK, " + entries(s.entries.size()) } };
}

void fileLine(const Options& o, const char* file, const Verdict& v, const std::string& okLine)
{
    if (v.code == EXIT_OK) {
        if (!o.quiet)
            std::printf("%s: %s\n", file, okLine.c_str());
    } else {
        std::printf("%s: %s\n", file, v.lines.front().c_str());
    }
    std::fflush(stdout);
}

void printSkipped(const char* file, const Survey& s)
{
    for (const SkippedRange& r : s.skipped)
        say(file, "skipped offsets " + std::to_string(r.from) + " to " + std::to_string(r.to) +
                      " (" + r.why + ")");
}

int testFiles(const Options& o, int count, char** files)
{
    Tally tally;
    for (int i = 0; i < count; i++) {
        const char* file = files[i];
        std::string problem = fileProblem(file);
        Verdict v;
        if (!problem.empty()) {
            v = { EXIT_FAILED, { problem } };
        } else {
            startRun(file);
            usePassword(o);
            SurveyOptions so;
            so.checkData = true;
            so.salvage = o.salvage;
            Survey s = surveyArchive(file, so);
            v = surveyVerdict(s);
            printSkipped(file, s);
        }
        fileLine(o, shownFile(file).c_str(), v, v.lines.front());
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
    if (e.fileType == FT_DIRECTORY && (name.empty() || name.back() != '/'))
        name += '/';
    return name;
}

int listFiles(const Options& o, int count, char** files, bool json)
{
    Tally tally;
    for (int i = 0; i < count; i++) {
        const char* file = files[i];
        std::string problem = fileProblem(file);
        Survey s;
        Verdict v;
        if (!problem.empty()) {
            s.openError = problem;
            v = { EXIT_FAILED, { problem } };
        } else {
            startRun(file);
            s = surveyArchive(file, SurveyOptions());
            v = surveyVerdict(s);
            if (v.code == EXIT_OK || v.lines.front().rfind("locked", 0) == 0)
                v = Verdict();
        }
        tally.add(v.code);
        if (json) {
            std::printf("%s\n", surveyJson(file, s).c_str());
            continue;
        }
        uint64_t bytes = 0;
        for (const EntryFacts& e : s.entries)
            bytes += e.originalSize;
        fileLine(o, shownFile(file).c_str(), v,
                 entries(s.entries.size()) + ", " + std::to_string(bytes) + " bytes");
        if (o.quiet)
            continue;
        for (const EntryFacts& e : s.entries) {
            char date[20];
            formatDosTimestamp(date, e.timestamp);
            std::printf("%10lu  %s  %s%s\n", (unsigned long)e.originalSize, date,
                        listedName(e).c_str(), e.garbled ? " (scrambled)" : "");
        }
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
    if (dot != std::string::npos && dot > 0)
        base.erase(dot);
    return base;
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
        std::string problem = fileProblem(file);
        std::string target = dir + "/" + stemOf(file) + "/";
        Verdict v;
        uint32_t processed = 0;
        if (!problem.empty()) {
            v = { EXIT_FAILED, { problem } };
        } else if (!targets.insert(target).second) {
            v = { EXIT_FAILED, { "not extracted: " + target + " is also an earlier FILE's folder" } };
        } else {
            std::vector<std::string> args = { "qezx", "-x", "-y", "-i" };
            if (o.havePassword)
                args.push_back("-g" + o.password);
            args.push_back(target);
            ConsoleScope silent(silentConsole());
            if (o.salvage) {
                startRun(file);
                // The core keeps pointers to its arguments for the whole run.
                static std::vector<std::string> kept;
                kept = args;
                guarded([] {
                    for (size_t k = 1; k < kept.size(); k++)
                        classifyArgument(kept[k].data());
                });
                hadArguments = true;
                v = salvageRun(file);
                processed = filesProcessed;
            } else {
                RunOutcome run = moduleRun(file, args);
                v = judgeRun(file, run, lastLineOf(run.fatalText));
                processed = run.filesProcessed;
            }
            // The file's line is the verdict (salvage puts it last); the
            // rest go to standard error.
            if (v.lines.size() > 1 && v.lines.back().rfind("damaged: ", 0) == 0)
                std::rotate(v.lines.begin(), v.lines.end() - 1, v.lines.end());
            for (size_t k = 1; k < v.lines.size(); k++)
                say(shownFile(file), v.lines[k]);
        }
        fileLine(o, shownFile(file).c_str(), v,
                 "OK, " + entries(processed) + " into " + target);
        tally.add(v.code);
    }
    return tally.code();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(HELP, stdout);
        return EXIT_OK;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs(VERSION, stdout);
        return EXIT_OK;
    }

    Options o;
    int first = 1;
    int modes = 0;
    auto setMode = [&](Mode m) {
        o.mode = m;
        modes++;
    };
    for (; first < argc; first++) {
        std::string a = argv[first];
        if (a == "--") {
            first++;
            break;
        }
        if (a.size() < 2 || a[0] != '-')
            break;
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
                return usageError("--extract needs a folder (--extract=DIR)");
        } else if (a == "--extract")
            return usageError("--extract needs a folder (--extract=DIR)");
        else if (a.rfind("--password=", 0) == 0) {
            o.havePassword = true;
            o.password = a.substr(11);
            if (o.password.empty())
                return usageError("--password needs a word (--password=WORD)");
        } else
            return usageError("unrecognized option '" + a + "' (FILE comes first)");
    }
    if (modes > 1)
        return usageError("--test, --list, --json, --extract and --to-stdout exclude each other");
    if (first >= argc)
        return usageError("missing FILE");
    if (o.builtIn && o.mode != Mode::Module)
        return usageError("--built-in goes with one FILE and the installer's own command line");
    if (o.salvage && (o.mode == Mode::List || o.mode == Mode::Json))
        return usageError("--salvage goes with -t, -e, -x, --test, --extract or --to-stdout");

    switch (o.mode) {
    case Mode::Module:
        if (o.havePassword)
            return usageError("--password goes with --test, --extract and --to-stdout (give -gWORD)");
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
