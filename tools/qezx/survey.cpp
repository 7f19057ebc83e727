#include "survey.h"
#include "corerun.h"
#include "wait.h"

#include "archive/archive.h"
#include "entries/entries.h"
#include "fs/fs.h"
#include "run/run.h"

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
    // A failure at any step leaves data_ null and size_ 0, which contains and nextHeader treat as
    // a file with nothing in it, so callers need no separate check.
    explicit Mapped(const char* path)
    {
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat st;
        // mmap refuses a length of zero, so an empty file stays unmapped.
        if (fstat(fd, &st) == 0 && st.st_size > 0) {
            void* p = mmap(nullptr, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (p != MAP_FAILED) {
                data_ = (const uint8_t*)p;
                size_ = (size_t)st.st_size;
            }
        }
        // The mapping outlives the descriptor, so closing it here is right whether or not mmap
        // succeeded.
        close(fd);
    }
    ~Mapped()
    {
        if (data_)
            munmap((void*)data_, size_);
    }
    // A copy would unmap the same pages a second time in its destructor.
    Mapped(const Mapped&) = delete;
    Mapped& operator=(const Mapped&) = delete;
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

    bool contains(const char* text) const
    {
        // The terminating zero is not counted, so the text may sit anywhere in the file, whatever
        // byte follows it.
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

// Reads up to a zero byte or end, whichever comes first, so an unterminated field cannot run past
// the header. A start at or beyond end gives an empty string.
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
    // Must be called before another header is read, since both header and workBuffer hold only the
    // latest one.
    HeaderFacts f;
    f.name = header.name;
    f.baseOffset = header.entryNamePos;
    f.comment = header.comment;
    const uint8_t* end = workBuffer + header.basicHeaderSize;
    const uint8_t* nameAt = workBuffer + header.firstHeaderSize;
    f.storedName = textAt(nameAt, end);
    // The comment field follows the name's terminating zero, hence the + 1. If the name ran to end
    // without a zero, this start is past end and the field comes out empty.
    std::string commentField = textAt(nameAt + f.storedName.size() + 1, end);
    // An entry's comment field may carry its long name instead of a comment. It is then filed as
    // longName and the shown comment is cleared, so that one text is not reported as both.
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

// A failed ftell is reported as offset 0.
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
        return "not an installer";
    }
}

int Survey::lockedEntries() const
{
    // The comparison yields 0 or 1, so it adds one for each locked entry.
    int n = 0;
    for (const EntryFacts& e : entries)
        n += e.data == DataState::Locked;
    return n;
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
    if (here >= fileSize_ && !s_.entries.empty()) {
        // The entry before said its data went on past the end.
        const EntryFacts& last = s_.entries.back();
        noteDamage("entry " + shownName(last.name) + " (header at " + at(last.headerOffset) +
                   "): cut short (the file ends at " + at(fileSize_) + ")");
    } else {
        noteDamage("header at " + at(here) + ": " + why);
    }
    if (!options_.salvage)
        return Next::Stop;
    uint32_t next;
    bool again = file().nextHeader(here + 1, next);
    s_.skipped.push_back({ here, again ? next : fileSize_, why });
    if (!again)
        return Next::Stop;
    moveTo(next);
    return Next::More;
}

// The entry's data run through the decoder against its CRC-32 (and written
// to dataOut when selected); false when the core gave up inside it.
bool Surveyor::checkData(EntryFacts& e)
{
    uint32_t declaredEnd = e.dataOffset + e.compressedSize;
    outputFile = e.selected ? options_.dataOut : nullptr;
    bool finished = guarded([] { runEntryData(); });
    outputFile = nullptr;
    if (declaredEnd > fileSize_ || declaredEnd < e.dataOffset) {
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
        s_.complete = true;
        return Next::End;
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
        bool skipped = guarded([] { skipEntryData(); });
        s_.entries.push_back(e);
        return skipped ? Next::More : Next::Stop;
    }
    bool finished = checkData(e);
    s_.entries.push_back(e);
    if (!options_.salvage)
        return finished ? Next::More : Next::Stop;
    // Headers are where the entry says the next one is; a reader that is
    // not salvaging goes on where the data ended, as the module does.
    moveTo(e.dataOffset + e.compressedSize);
    return Next::More;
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
        if (locate() && readMain())
            walkEntries();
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
    static const char16_t HIGH[128] = {
        0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
        0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
        0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
        0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
        0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
        0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
        0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
        0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
        0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
        0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
        0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
        0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
    };
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            // With safe, control bytes such as newline and escape become "?", so a stored name
            // cannot break up a message or steer a terminal.
            out += safe && (c < 0x20 || c == 0x7F) ? '?' : (char)c;
            continue;
        }
        unsigned u = HIGH[c - 0x80];
        // Below 0x800 two bytes are enough: 0x80 maps to U+00C7 and gives C3 87. Others take
        // three: 0xB0 maps to U+2591 and gives E2 96 91. No table value needs four.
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
    // The DOS format packs the year since 1980, month, day, hour, minute and halved seconds from
    // the top bit down. 0x58E36B2F gives 2024-07-03T13:25:30, the seconds stored as 15. Fields are
    // not validated, so 0 prints as 1980-00-00T00:00:00.
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", 1980 + (t >> 25),
                  (t >> 21) & 15, (t >> 16) & 31, (t >> 11) & 31, (t >> 5) & 63, (t & 31) * 2);
    return text;
}
