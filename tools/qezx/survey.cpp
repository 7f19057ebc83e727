#include "survey.h"
#include "corerun.h"
#include "wait.h"

#include "archive/archive.h"
#include "entries/entries.h"
#include "fs/fs.h"
#include "run/run.h"
#include "platform/host/cp437.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How the core ended a step (its fatal message, NULL for none) in the
// words of qezx's own messages.
std::string describe(const char* message)
{
    struct Word {
        const char* module;
        const char* ours;
    };
    static const Word words[] = {
        { MSG_CANT_READ, "cut short" },
        { MSG_BAD_HEADER, "bad header" },
        { MSG_HEADER_DATA_ERROR, "header CRC-32 mismatch" },
        { MSG_BAD_DATA, "bad compressed data" },
        { MSG_BAD_DATA_OR_PASSWORD, "bad compressed data or wrong password" },
    };
    if (!message)
        return "unreadable";
    for (const Word& w : words)
        if (std::strcmp(message, w.module) == 0)
            return w.ours;
    return message;
}

// The whole file, mapped for the search after a bad header.
class Mapped {
public:
    explicit Mapped(const char* path)
    {
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat st;
        if (fstat(fd, &st) == 0 && st.st_size > 0) {
            void* p = mmap(nullptr, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (p != MAP_FAILED) {
                data_ = (const uint8_t*)p;
                size_ = (size_t)st.st_size;
            }
        }
        close(fd);
    }
    ~Mapped()
    {
        if (data_)
            munmap((void*)data_, size_);
    }
    Mapped(const Mapped&) = delete;
    Mapped& operator=(const Mapped&) = delete;
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

    bool contains(const char* text) const
    {
        size_t n = std::strlen(text);
        return data_ && size_ >= n && memmem(data_, size_, text, n) != nullptr;
    }

    // The next offset at or after from that holds an end marker or a header
    // whose size is possible and whose CRC-32 holds.
    bool nextHeader(uint32_t from, uint32_t& found) const
    {
        for (size_t p = from; p + 4 <= size_; p++) {
            if (data_[p] != HEADER_ID_FIRST || data_[p + 1] != HEADER_ID_SECOND)
                continue;
            unsigned size = data_[p + 2] | data_[p + 3] << 8;
            if (size == 0) {
                found = (uint32_t)p;
                return true;
            }
            if (size < (unsigned)MIN_FIXED_HEADER || size > (unsigned)MAX_BASIC_HEADER ||
                p + 8 + size > size_)
                continue;
            runningCrc = CRC_PRESET;
            crcUpdate(data_ + p + 4, (uint16_t)size);
            const uint8_t* c = data_ + p + 4 + size;
            uint32_t stored = c[0] | c[1] << 8 | c[2] << 16 | (uint32_t)c[3] << 24;
            if (stored == ~runningCrc) {
                found = (uint32_t)p;
                return true;
            }
        }
        return false;
    }

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

std::string textAt(const uint8_t* from, const uint8_t* end)
{
    const uint8_t* p = from;
    while (p < end && *p)
        p++;
    return std::string((const char*)from, (size_t)(p - from));
}

// The header just read, from the one ArchiveHeader and from the basic
// header's bytes, which are still in the work buffer.
HeaderFacts factsOfHeader(bool isMain)
{
    HeaderFacts f;
    f.name = header.name;
    f.baseOffset = header.entryNamePos;
    f.comment = header.comment;
    const uint8_t* end = workBuffer + header.basicHeaderSize;
    const uint8_t* nameAt = workBuffer + header.firstHeaderSize;
    f.storedName = textAt(nameAt, end);
    std::string commentField = textAt(nameAt + f.storedName.size() + 1, end);
    if (!isMain && longNameInComment && longNamesInUse && !commentField.empty()) {
        f.longName = commentField;
        f.comment.clear();
    } else {
        f.storedComment = commentField;
    }
    f.archiverVersion = header.archiverVersion;
    f.minVersion = header.minVersion;
    f.hostOs = header.hostOs;
    f.flags = header.flags;
    f.method = (uint8_t)header.method;
    f.fileType = (uint8_t)header.fileType;
    f.passwordModifier = header.passwordModifier;
    f.timestamp = header.timestamp;
    f.compressedSize = header.compressedSize;
    f.originalSize = header.originalSize;
    f.fileCrc = header.fileCrc;
    f.fileMode = header.fileMode;
    f.garbled = header.garbled;
    return f;
}

// Which of the file specs select the current header: the marks the
// selection leaves, for this header alone.
uint64_t specsSelecting()
{
    bool before[MAX_FILE_SPECS];
    std::memcpy(before, specSelected, sizeof before);
    std::memset(specSelected, 0, sizeof specSelected);
    selectEntry();
    uint64_t mask = 0;
    for (int i = 0; i < fileSpecCount && i < 64; i++) {
        if (specSelected[i])
            mask |= uint64_t(1) << i;
        specSelected[i] = specSelected[i] || before[i];
    }
    return mask;
}

uint32_t position()
{
    long p = std::ftell(archiveStream);
    return p < 0 ? 0 : (uint32_t)p;
}

void moveTo(uint32_t offset)
{
    std::fseek(archiveStream, (long)offset, SEEK_SET);
}

std::string at(uint32_t offset)
{
    return "offset " + std::to_string(offset);
}

} // namespace

std::string Survey::noArchiveWhy() const
{
    switch (kind) {
    case FileKind::DosProgram:
        return "an MZ program without one";
    case FileKind::ElfProgram:
        return "an ELF program without one";
    default:
        return fileSize == 0 ? "an empty file" : "not an installer";
    }
}

int Survey::lockedEntries() const
{
    return lockedCount;
}

namespace {

// One survey: the file's kind, the archive located and its main header
// read, then the entries one header at a time, each checked when asked,
// and (salvaging) the search on after damage. The run's switches are kept
// as they were and the core's texts off the console meanwhile.
class Surveyor {
public:
    Surveyor(const char* path, const SurveyOptions& options) : path_(path), options_(options) {}
    Survey run();

private:
    enum class Next { More, End, Stop };

    void classifyFile();
    bool locate();
    bool readMain();
    void walkEntries();
    Next nextEntry();
    Next badHeader(uint32_t here);
    Next searchOn(uint32_t from, uint32_t skippedFrom, const std::string& why);
    void record(const EntryFacts& e);
    Next resumeAfter(const EntryFacts& e);
    bool checkData(EntryFacts& e);
    void noteDamage(const std::string& what)
    {
        if (s_.damage.empty())
            s_.damage = what;
    }
    // The whole file, mapped only for a search: the banner, or a header.
    const Mapped& file()
    {
        if (!mapped_)
            mapped_.reset(new Mapped(path_));
        return *mapped_;
    }

    const char* path_;
    const SurveyOptions& options_;
    Survey s_;
    EntryFacts last_;              // the entry recorded last
    uint32_t fileSize_ = 0;
    unsigned char magic_[4] = { 0, 0, 0, 0 };
    size_t magicRead_ = 0;
    std::unique_ptr<Mapped> mapped_;
};

// What the file is by its first bytes, and its size.
void Surveyor::classifyFile()
{
    magicRead_ = std::fread(magic_, 1, 4, archiveStream);
    struct stat st;
    fileSize_ = fstat(fileno(archiveStream), &st) == 0 ? (uint32_t)st.st_size : 0;
    s_.fileSize = fileSize_;
    if (magicRead_ >= 2 && magic_[0] == 'M' && magic_[1] == 'Z')
        s_.kind = FileKind::DosProgram;
    else if (magicRead_ == 4 && std::memcmp(magic_, "\x7F" "ELF", 4) == 0)
        s_.kind = FileKind::ElfProgram;
}

// The load image's end and the archive behind it; false when there is
// none (a module without one is damage, a bare file of headers too).
bool Surveyor::locate()
{
    uint32_t imageEnd = 0;
    if (guarded([&] { imageEnd = loadImageEnd(); }))
        s_.imageEnd = imageEnd;
    if (guarded([] { locateArchive(); }))
        return true;
    s_.ourModule = file().contains(BANNER_MARK);
    if (s_.ourModule)
        s_.damage = "no archive behind the installer's program (cut at " + at(fileSize_) + ")";
    else if (s_.kind == FileKind::Other && magicRead_ >= 2 && magic_[0] == HEADER_ID_FIRST &&
             magic_[1] == HEADER_ID_SECOND)
        s_.damage = "main header at " + at(0) + ": " + describe(fatalMessage);
    return false;
}

bool Surveyor::readMain()
{
    s_.found = true;
    uint32_t mainAt = position();
    if (!guarded([] { readHeader(true); })) {
        s_.main.headerOffset = mainAt;
        s_.damage = "main header at " + at(mainAt) + ": " + describe(fatalMessage);
        return false;
    }
    s_.mainRead = true;
    s_.main = factsOfHeader(true);
    s_.main.headerOffset = mainAt;
    s_.main.dataOffset = position();
    return true;
}

// A header that could not be read at here: its damage, and with salvage
// the search for the next one.
Surveyor::Next Surveyor::badHeader(uint32_t here)
{
    std::string why = describe(fatalMessage);
    s_.headerDamaged = true;
    if (here >= fileSize_ && s_.entryCount > 0) {
        // The entry before said its data went on past the end.
        const EntryFacts& last = last_;
        noteDamage("entry " + shownName(last.name) + " (header at " + at(last.headerOffset) +
                   "): cut short (the file ends at " + at(fileSize_) + ")");
    } else {
        noteDamage("header at " + at(here) + ": " + why);
    }
    if (!options_.salvage || here >= fileSize_)
        return Next::Stop;
    return searchOn(here + 1, here, why);
}

// Salvage's search for the next header from the offset from on, which lies
// past the header last read: the bytes from skippedFrom up to what it finds
// (or the file's end) are skipped, for why.
Surveyor::Next Surveyor::searchOn(uint32_t from, uint32_t skippedFrom, const std::string& why)
{
    uint32_t next = fileSize_;
    bool again = from < fileSize_ && file().nextHeader(from, next);
    uint32_t to = again ? next : fileSize_;
    if (skippedFrom < to)
        s_.skipped.push_back({ skippedFrom, to, why });
    if (!again)
        return Next::Stop;
    moveTo(next);
    return Next::More;
}

// Where salvage goes on after an entry: where its size says the next header
// is, when that lies in the file; else (a size past the end, which a wrapped
// one is) the search from the byte after its header. It only ever moves on.
Surveyor::Next Surveyor::resumeAfter(const EntryFacts& e)
{
    uint64_t end = (uint64_t)e.dataOffset + e.compressedSize;
    if (end <= fileSize_) {
        moveTo((uint32_t)end);
        return Next::More;
    }
    return searchOn(e.headerOffset + 1, e.dataOffset, "its entry's size leads past the end of the file");
}

// An entry done: counted, handed on, kept when the survey keeps them.
void Surveyor::record(const EntryFacts& e)
{
    s_.entryCount++;
    s_.lockedCount += e.data == DataState::Locked;
    last_ = e;
    if (options_.onEntry)
        options_.onEntry(e);
    if (options_.keepEntries)
        s_.entries.push_back(e);
}

// The entry's data run through the decoder against its CRC-32 (and written
// to dataOut when selected); false when the core gave up inside it.
bool Surveyor::checkData(EntryFacts& e)
{
    uint64_t declaredEnd = (uint64_t)e.dataOffset + e.compressedSize;
    outputFile = e.selected ? options_.dataOut : nullptr;
    bool finished = guarded([] { runEntryData(); });
    outputFile = nullptr;
    if (declaredEnd > fileSize_) {
        s_.headerDamaged = true;
        e.data = DataState::Broken;
        e.problem = "cut short (the file ends at " + at(fileSize_) + ")";
    } else if (!finished) {
        e.data = DataState::Broken;
        e.problem = describe(fatalMessage);
    } else if (~runningCrc == e.fileCrc) {
        e.data = DataState::Ok;
    } else {
        e.data = DataState::CrcError;
        e.problem = e.garbled ? "CRC-32 mismatch (wrong password?)" : "CRC-32 mismatch";
    }
    if (e.data != DataState::Ok) {
        s_.damagedEntries++;
        s_.damagedScrambled += e.garbled;
        noteDamage("entry " + shownName(e.name) + " (header at " + at(e.headerOffset) + "): " + e.problem);
    }
    return finished;
}

// The next header and its entry: recorded, its data checked or passed over.
Surveyor::Next Surveyor::nextEntry()
{
    uint32_t here = position();
    bool more = false;
    if (!guarded([&] { more = readHeader(false); }))
        return badHeader(here);
    if (!more) {
        // While salvaging, an end marker before the file's end may be that
        // of an archive stored inside: the search goes on behind it.
        uint32_t next;
        if (options_.salvage && position() < fileSize_ && file().nextHeader(position(), next)) {
            s_.skipped.push_back({ here, next, "an end marker before the end of the file" });
            moveTo(next);
            return Next::More;
        }
        s_.complete = true;
        return Next::End;
    }
    if (options_.salvage && header.fileType == FT_MAIN_HEADER) {
        // A main header after the first: an archive stored inside.
        uint32_t after = position();
        s_.skipped.push_back({ here, after, "a main header after the first (an archive inside?)" });
        return Next::More;
    }
    EntryFacts e;
    static_cast<HeaderFacts&>(e) = factsOfHeader(false);
    e.headerOffset = here;
    e.dataOffset = position();
    e.specsMatched = specsSelecting();
    e.selected = fileSpecCount == 0 || e.specsMatched != 0;
    bool check = options_.checkData && (e.selected || !options_.selectedOnly);
    if (check && e.garbled && !sw(SW_G)) {
        e.data = DataState::Locked;
        check = false;
    }
    if (!check) {
        record(e);
        if (options_.salvage)
            return resumeAfter(e);
        return guarded([] { skipEntryData(); }) ? Next::More : Next::Stop;
    }
    bool finished = checkData(e);
    record(e);
    if (!options_.salvage)
        return finished ? Next::More : Next::Stop;
    // Headers are where the entry says the next one is; a reader that is
    // not salvaging goes on where the data ended, as the module does.
    return resumeAfter(e);
}

void Surveyor::walkEntries()
{
    while (!options_.mainOnly && nextEntry() == Next::More) {
    }
}

Survey Surveyor::run()
{
    archiveStream = openStream(ownPath, "rb");
    if (!archiveStream) {
        s_.openError = std::strerror(errno);
        return s_;
    }
    setvbuf(archiveStream, (char*)archiveBuffer, _IOFBF, ARCHIVE_BUFFER_SIZE);
    classifyFile();

    bool savedI = switches.flag[SW_I], savedD = switches.flag[SW_D], savedK = switches.flag[SW_K];
    bool savedBanner = bannerPrinted;
    uint16_t savedErrors = errorCount;   // the test's verdicts count as errors
    switches.flag[SW_I] = true;
    switches.flag[SW_D] = false;
    switches.flag[SW_K] = false;
    bannerPrinted = true;
    waitsSkipped = true;
    {
        ConsoleScope silent(silentConsole());
        if (locate() && readMain()) {
            if (options_.onMain)
                options_.onMain(s_);
            walkEntries();
        }
        closeStream(archiveStream);
        archiveStream = nullptr;
    }
    switches.flag[SW_I] = savedI;
    switches.flag[SW_D] = savedD;
    switches.flag[SW_K] = savedK;
    bannerPrinted = savedBanner;
    errorCount = savedErrors;
    waitsSkipped = false;
    return s_;
}

} // namespace

Survey surveyArchive(const char* path, const SurveyOptions& options)
{
    return Surveyor(path, options).run();
}

std::string cp437ToUtf8(const std::string& bytes, bool safe)
{
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += safe && (c < 0x20 || c == 0x7F) ? '?' : (char)c;
            continue;
        }
        unsigned u = cp437CodePoint(c);
        if (u < 0x800) {
            out += (char)(0xC0 | u >> 6);
        } else {
            out += (char)(0xE0 | u >> 12);
            out += (char)(0x80 | ((u >> 6) & 0x3F));
        }
        out += (char)(0x80 | (u & 0x3F));
    }
    return out;
}

std::string shownName(const std::string& name)
{
    return cp437ToUtf8(name, true);
}

std::string isoDateTime(uint32_t t)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", 1980 + (t >> 25),
                  (t >> 21) & 15, (t >> 16) & 31, (t >> 11) & 31, (t >> 5) & 63, (t & 31) * 2);
    return text;
}
