#include "salvage.h"
#include "corerun.h"

#include "archive/archive.h"
#include "driver/driver.h"
#include "entries/entries.h"
#include "fs/fs.h"
#include "run/run.h"

#include <cstdio>
#include <map>

namespace qezx {

namespace {

std::string upperAscii(std::string s)
{
    for (char& c : s)
        c = (char)foldLetter(c);
    return s;
}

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

// What the replay came to besides the module's texts.
struct Replay {
    std::vector<std::string> notes;
    uint32_t kept = 0;         // sound entries whose target the policy kept
};

// One entry the survey reached, read again at its header: tested, or
// extracted when its data is sound; a damaged one is skipped with a note.
void replayEntry(const EntryFacts& e, Replay& r)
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
        r.notes.push_back("entry " + shownName(e.name) + ": damaged (" + e.problem + "), not extracted");
        return;
    }
    bool extracted = false;
    uint16_t errors = errorCount;
    if (!guarded([&] { extracted = extractEntry(); }))
        ExitCleanup();   // the output cut short goes
    else if (extracted)
        countProcessed();
    else if (errorCount == errors && header.fileType != FT_DIRECTORY)
        r.kept++;   // the target's folder standing is no file kept
}

void replayEntries(const Survey& s, Replay& r)
{
    archiveStream = openStream(ownPath, "rb");
    if (!archiveStream)
        return;
    setvbuf(archiveStream, (char*)archiveBuffer, _IOFBF, ARCHIVE_BUFFER_SIZE);
    for (const EntryFacts& e : s.entries)
        replayEntry(e, r);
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
    // Two sound entries of one name: one may be of an archive stored inside.
    std::map<std::string, uint32_t> firstAt;
    for (const EntryFacts& e : s.entries) {
        if (e.data != DataState::Ok)
            continue;
        auto [it, fresh] = firstAt.emplace(upperAscii(e.name), e.headerOffset);
        if (!fresh)
            v.lines.push_back("two entries named " + shownName(e.name) + " salvaged (headers at offsets " +
                              std::to_string(it->second) + " and " + std::to_string(e.headerOffset) +
                              "): one may belong to an archive stored inside");
    }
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

Verdict salvageRun(const char* file, bool search, uint32_t* kept)
{
    settleAsTheRunDoes();
    SurveyOptions o;
    o.checkData = true;
    o.salvage = search;
    Survey s = surveyArchive(file, o);
    if (s.noArchive())
        return noArchive(s);
    if (!s.openError.empty())
        return Verdict::failed(s.openError);

    showHead(s);
    Replay r;
    replayEntries(s, r);
    printText(" %5lu file(s)\n", (unsigned long)filesProcessed);
    std::fflush(stdout);
    if (kept)
        *kept = r.kept;

    Verdict v;
    if (search) {
        addFindings(s, r.notes, v);
    } else {
        v.lines = r.notes;
        Verdict found = surveyVerdict(s);   // the damage, or a wrong password
        if (found.finding == Finding::Damaged || (found.finding == Finding::Locked && s.damagedEntries > 0)) {
            v.headline = v.lines.size();
            v.add(found.finding, found.finding == Finding::Damaged ? damagedLine(s) : found.lines[0]);
        }
    }
    if (errorCount != 0)
        v.add(Finding::Failed, std::to_string(errorCount) + " error(s)");
    judgeSelection(s, true, v);
    return v;
}

} // namespace qezx
