#include "salvage.h"
#include "corerun.h"

#include "archive/archive.h"
#include "driver/driver.h"
#include "entries/entries.h"
#include "fs/fs.h"
#include "run/run.h"

#include <cstdio>

namespace qezx {

namespace {

// The action of the command line, and what the run settles with it before
// its first entry: paths, long names, the target, the specs.
void settleAsTheRunDoes()
{
    if (sw(SW_L) || sw(SW_V))
        action = 'L';
    else
        action = sw(SW_T) ? 'T' : 'E';
    extractWithPath = action == 'E' && !sw(SW_E);
    if (sw(SW_J))
        longNamesInUse = false;
    foldNameCase(switches.targetDir);
    buildFileSpecs();
}

// The head as the module shows it: banner, processing line, date, comment.
void showHead(const Survey& s)
{
    printHead();
    char date[20];
    formatDosTimestamp(date, s.main.timestamp);
    printText("Archive date      : %s\n", date);
    printComment(s.main.comment.c_str());
}

// One entry the survey reached, read again at its header: tested, or
// extracted when its data is sound; a damaged one is skipped with a note.
void replayEntry(const EntryFacts& e, std::vector<std::string>& notes)
{
    std::fseek(archiveStream, (long)e.headerOffset, SEEK_SET);
    if (!guarded([] { readHeader(false); }) || selectEntry() == 0)
        return;
    if (action == 'T') {
        bool tested = false;
        guarded([&] { tested = testEntry(); });
        if (tested)
            countProcessed();
        return;
    }
    if (e.data == DataState::Locked) {
        guarded([] { entryRefused(); });
        return;
    }
    if (e.data != DataState::Ok) {
        putNameLine("Skipped ", header.name);
        notes.push_back("entry " + shownName(e.name) + ": damaged (" + e.problem + "), not extracted");
        return;
    }
    bool extracted = false;
    if (!guarded([&] { extracted = extractEntry(); }))
        ExitCleanup();   // the output cut short goes
    else if (extracted)
        countProcessed();
}

void replayEntries(const Survey& s, std::vector<std::string>& notes)
{
    archiveStream = openStream(ownPath, "rb");
    if (!archiveStream)
        return;
    setvbuf(archiveStream, (char*)archiveBuffer, _IOFBF, ARCHIVE_BUFFER_SIZE);
    for (const EntryFacts& e : s.entries)
        replayEntry(e, notes);
    closeStream(archiveStream);
    archiveStream = nullptr;
}

// The ranges skipped, the notes, and the damage with what was salvaged.
void addFindings(const Survey& s, const std::vector<std::string>& notes, Verdict& v)
{
    for (const SkippedRange& r : s.skipped)
        v.lines.push_back("skipped offsets " + std::to_string(r.from) + " to " + std::to_string(r.to) + " (" +
                          r.why + ")");
    v.lines.insert(v.lines.end(), notes.begin(), notes.end());
    if (s.damage.empty() && s.skipped.empty())
        return;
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
    v.headline = v.lines.size();
    v.add(Finding::Damaged, "damaged: " + s.damage + "; salvaged " + entries(good) + lost);
}

} // namespace

Verdict salvageRun(const char* file)
{
    settleAsTheRunDoes();
    SurveyOptions o;
    o.checkData = true;
    o.salvage = true;
    Survey s = surveyArchive(file, o);
    if (s.noArchive())
        return noArchive(s);
    if (!s.openError.empty())
        return Verdict::failed(s.openError);

    showHead(s);
    std::vector<std::string> notes;
    replayEntries(s, notes);
    printText(" %5d file(s)\n", filesProcessed);
    std::fflush(stdout);

    Verdict v;
    addFindings(s, notes, v);
    judgeSelection(s, true, v);
    return v;
}

} // namespace qezx
