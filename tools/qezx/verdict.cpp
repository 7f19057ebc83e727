#include "verdict.h"

#include "entries/entries.h"
#include "fs/fs.h"
#include "run/run.h"

#include <cstdio>
#include <sys/stat.h>

namespace qezx {

void Verdict::add(Finding f, const std::string& line)
{
    if (f != Finding::Ok) {
        code = EXIT_FAILED;
        if (finding == Finding::Ok)
            finding = f;
    }
    lines.push_back(line);
}

std::string entries(size_t n)
{
    return std::to_string(n) + (n == 1 ? " entry" : " entries");
}

Verdict noArchive(const Survey& s)
{
    return { EXIT_NO_ARCHIVE, Finding::NoArchive, { "no QEZ archive (" + s.noArchiveWhy() + ")" }, 0 };
}

// "no entry matches ARG", with a hint when ARG names a folder or a file here.
static std::string unmatchedLine(const char* arg)
{
    std::string line = std::string("no entry matches ") + arg;
    struct stat st;
    if (stat(arg, &st) == 0 && S_ISDIR(st.st_mode))
        line += "; " + std::string(arg) + " is a folder: a target directory needs a trailing '/' (" + arg +
                "/)";
    else if (stat(arg, &st) == 0 && S_ISREG(st.st_mode))
        line += "; " + std::string(arg) + " is a file here: for several installers use --test, --list or --extract";
    return line;
}

void judgeSelection(int locked, const std::vector<bool>& specSelected, Verdict& v)
{
    if (locked > 0)
        v.add(Finding::Locked, "locked: password needed (" + entries(locked) +
                                   " skipped as scrambled; give -gPASSWORD)");
    for (int i = 0; i < switches.fileArgCount; i++) {
        char folded[SPEC_BUFFER_SIZE];
        std::snprintf(folded, sizeof folded, "%s", switches.fileArgs[i]);
        foldNameCase(folded);
        int index = findFileSpec(folded);
        if (index <= 0 || index > (int)specSelected.size() || specSelected[index - 1])
            continue;
        v.add(Finding::Failed, unmatchedLine(switches.fileArgs[i]));
    }
}

void judgeSelection(const Survey& s, bool refusesScrambled, Verdict& v)
{
    int locked = 0;
    uint64_t matched = 0;
    for (const EntryFacts& e : s.entries) {
        matched |= e.specsMatched;
        if (refusesScrambled && e.selected && e.garbled && !sw(SW_G))
            locked++;
    }
    std::vector<bool> selected(fileSpecCount < 64 ? fileSpecCount : 64);
    for (size_t i = 0; i < selected.size(); i++)
        selected[i] = (matched >> i & 1) != 0;
    judgeSelection(locked, selected, v);
}

// "damaged: WHAT" with how many more entries are damaged.
static std::string damagedLine(const Survey& s)
{
    std::string more;
    if (s.damagedEntries == 2)
        more = " (and 1 more damaged entry)";
    else if (s.damagedEntries > 2)
        more = " (and " + std::to_string(s.damagedEntries - 1) + " more damaged entries)";
    return "damaged: " + s.damage + more;
}

// A run that ended through the fatal path: the damage the survey finds,
// else the errors counted, else the module's own words.
static Verdict judgeFatalRun(const char* file, const RunOutcome& run, const std::string& lastModuleLine)
{
    SurveyOptions o;
    o.checkData = run.action == 'T' || run.action == 'E';
    o.selectedOnly = true;
    Survey s = surveyArchive(file, o);
    if (s.noArchive())
        return noArchive(s);
    Verdict v;
    if (!s.damage.empty())
        v.add(Finding::Damaged, damagedLine(s));
    else if (run.errors != 0)
        v.add(Finding::Failed, std::to_string(run.errors) + " error(s)");
    else if (!lastModuleLine.empty())
        v.add(Finding::Failed, lastModuleLine);
    else
        v.add(Finding::Failed, "stopped by an error (the installer's message is above)");
    return v;
}

Verdict judgeRun(const char* file, const RunOutcome& run, const std::string& lastModuleLine)
{
    if (run.fatal)
        return judgeFatalRun(file, run, lastModuleLine);
    Verdict v;
    std::vector<bool> selected(specSelected, specSelected + fileSpecCount);
    judgeSelection(run.skippedScrambled, selected, v);
    return v;
}

Verdict surveyVerdict(const Survey& s)
{
    if (!s.openError.empty())
        return Verdict::failed(s.openError);
    if (s.noArchive())
        return noArchive(s);
    Verdict v;
    if (!s.damage.empty()) {
        v.add(Finding::Damaged, "damaged: " + s.damage);
        return v;
    }
    int locked = s.lockedEntries();
    if (locked > 0) {
        std::string some = locked < (int)s.entries.size()
                               ? " (" + entries(locked) + " of " + std::to_string(s.entries.size()) + ")"
                               : std::string();
        v.add(Finding::Locked, "locked: password needed" + some);
        return v;
    }
    v.lines.push_back("OK, " + entries(s.entries.size()));
    return v;
}

} // namespace qezx
