// The survey: one walk over a file's archive with the core's own reader and
// decoder, done by qezx itself rather than by the module's run, so that it
// can say where the archive is, what each header holds, which entry is
// damaged and where, and (when salvaging) go on after a bad header.
// It uses the core's run state as the caller left it (switches, password,
// file specs: a run begun by startRun, or what runModule left) and leaves
// the switches as it found them; the core's own texts are kept off the
// console while it runs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

enum class FileKind { DosProgram, ElfProgram, Other };

// What one header holds, the names as the module sees them and as stored.
struct HeaderFacts {
    uint32_t headerOffset = 0;   // its 60 EA
    uint32_t dataOffset = 0;
    std::string name;            // as the module uses it (long name, "\" paths)
    uint16_t baseOffset = 0;     // where the base name starts in name
    std::string storedName;      // the name field's bytes
    std::string longName;        // the long name kept in the comment field, if any
    std::string comment;         // as the module shows it
    std::string storedComment;   // the comment field's bytes (empty when it is the long name)
    uint8_t archiverVersion = 0, minVersion = 0, hostOs = 0, flags = 0, method = 0,
            fileType = 0, passwordModifier = 0;
    uint32_t timestamp = 0, compressedSize = 0, originalSize = 0, fileCrc = 0;
    uint16_t fileMode = 0;
    bool garbled = false;
};

enum class DataState {
    Unchecked,   // not read (listing, or not selected)
    Ok,          // its CRC-32 holds
    CrcError,    // read to the end, CRC-32 wrong
    Broken,      // the decoder or the reader gave up inside it
    Locked       // scrambled and no password given
};

struct EntryFacts : HeaderFacts {
    bool selected = true;
    uint64_t specsMatched = 0;   // bit i: file spec i selects it
    DataState data = DataState::Unchecked;
    std::string problem;         // for CrcError and Broken: what went wrong
};

struct SkippedRange {
    uint32_t from, to;           // [from, to)
    std::string why;
};

struct SurveyOptions {
    bool checkData = false;      // decode selected entries against their CRC-32
    bool salvage = false;        // search on after a bad header or entry
    bool selectedOnly = false;   // check (or write) only entries the specs select
    FILE* dataOut = nullptr;     // write the checked entries' data here
    bool mainOnly = false;       // stop after the main header
};

struct Survey {
    std::string openError;       // the file could not be opened (errno text)
    FileKind kind = FileKind::Other;
    bool ourModule = false;      // the file carries the module's banner
    uint32_t imageEnd = 0;
    bool found = false;          // a main header was found
    bool mainRead = false;       // ... and read
    HeaderFacts main;
    std::vector<EntryFacts> entries;
    bool complete = false;       // the end marker was reached
    std::string damage;          // the first damage: what and where ("" none)
    int damagedEntries = 0;      // entries with CrcError or Broken
    std::vector<SkippedRange> skipped;

    bool noArchive() const { return openError.empty() && !found && damage.empty(); }
    // "(an MZ program without one)" and its kin.
    std::string noArchiveWhy() const;
    int lockedEntries() const;
};

Survey surveyArchive(const char* path, const SurveyOptions& options);

// CP437 bytes as UTF-8; with safe, control bytes as "?".
std::string cp437ToUtf8(const std::string& bytes, bool safe = false);
// A name for qezx's own messages: CP437 made UTF-8, control bytes "?".
std::string shownName(const std::string& name);
std::string isoDateTime(uint32_t dosDateTime);
