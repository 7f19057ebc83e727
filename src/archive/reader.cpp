/* The archive reader: finds the archive behind the module's load image and
 * reads its headers, one at a time, into the one ArchiveHeader. Every
 * failure here is fatal. */
#include "archive/archive.h"
#include "fs/fs.h"
#include "run/run.h"

ArchiveHeader header;

FILE* archiveStream;
uint8_t archiveBuffer[ARCHIVE_BUFFER_SIZE];
/* The basic header being checked: reused for every header, never cleared. */
static uint8_t* const headerBuffer = workBuffer;

/* --- Primitives on archiveStream ------------------------------------------ */

uint8_t readByte(void)
{
    int c = fgetc(archiveStream);
    if (c == EOF)
        reportFatal(MSG_CANT_READ);
    return (uint8_t)c;
}

uint16_t readWord(void)
{
    uint16_t low = readByte();
    return (uint16_t)(low | (uint16_t)readByte() << 8);
}

uint32_t readDword(void)
{
    uint32_t low = readWord();
    return low | (uint32_t)readWord() << 16;
}

uint16_t readBlockWithCrc(uint8_t* buffer, uint16_t count)
{
    uint16_t got = (uint16_t)fread(buffer, 1, count, archiveStream);
    crcUpdate(buffer, got);
    return got;
}

void seekTo(uint32_t offset)
{
    /* A seek beyond the end is no error; the next read fails. */
    if (offset > 0x7FFFFFFFUL || fseek(archiveStream, (long)offset, SEEK_SET) != 0)
        reportFatal(MSG_CANT_READ);
}

/* Moves forward by count bytes; never backward, whatever long holds. */
void seekForward(uint32_t count)
{
    while (count > 0) {
        uint32_t step = count > 0x40000000UL ? 0x40000000UL : count;
        if (fseek(archiveStream, (long)step, SEEK_CUR) != 0)
            reportFatal(MSG_CANT_READ);
        count -= step;
    }
}

/* --- The load image -------------------------------------------------------- */

uint32_t addClamped(uint32_t a, uint32_t b)
{
    return a + b < a ? 0xFFFFFFFFUL : a + b;
}

uint32_t loadImageEnd(void)
{
    seekTo(0);
    uint8_t b0 = readByte(), b1 = readByte();
    if (b0 != 'M' || b1 != 'Z')
        return foreignImageEnd(b0, b1);

    /* A DOS executable: bytes in the last page and the number of pages. */
    seekTo(2);
    uint16_t lastPage = readWord();
    uint16_t pages = readWord();
    if (pages == 0)
        return 0;
    if (lastPage == 0)
        return (uint32_t)pages * EXE_PAGE_SIZE;
    return (uint32_t)(pages - 1) * EXE_PAGE_SIZE + lastPage;
}

/* --- Finding the main header ------------------------------------------------ */

void locateArchive(void)
{
    uint32_t start = loadImageEnd();
    /* The search span is counted from the image end: a host module alone is
     * larger than any absolute limit. */
    uint32_t limit = addClamped(start, SCAN_LIMIT);
    uint32_t p = start;

    for (;;) {
        seekTo(p);
        /* Find the next header ID; p is the offset of its first byte. */
        for (;;) {
            if (p >= limit)
                reportFatal(MSG_BAD_HEADER);
            if (readByte() != HEADER_ID_FIRST) {
                p++;
                continue;
            }
            uint8_t next = readByte();
            while (next == HEADER_ID_FIRST) {
                p++;
                if (p >= limit)
                    reportFatal(MSG_BAD_HEADER);
                next = readByte();
            }
            if (next == HEADER_ID_SECOND)
                break;
            p += 2;
        }

        uint16_t size = readWord();
        if (size <= MAX_BASIC_HEADER) {
            runningCrc = CRC_PRESET;
            readBlockWithCrc(headerBuffer, size);
            if (readDword() == ~runningCrc) {
                seekTo(p);
                return;
            }
        }
        p++;
    }
}

/* --- Reading one header ------------------------------------------------------ */

static uint16_t wordAt(unsigned i)
{
    return (uint16_t)(headerBuffer[i] | headerBuffer[i + 1] << 8);
}

static uint32_t dwordAt(unsigned i)
{
    return wordAt(i) | (uint32_t)wordAt(i + 2) << 16;
}

/* Answers the index of the NUL that ends the text at from, or -1 when none
 * lies inside the basic header. */
static int textEnd(unsigned from, unsigned size)
{
    for (unsigned i = from; i < size; i++)
        if (headerBuffer[i] == 0)
            return (int)i;
    return -1;
}

static void copyText(char* dest, unsigned destSize, const uint8_t* src, unsigned length)
{
    unsigned n = length < destSize ? length : destSize - 1;
    memcpy(dest, src, n);
    dest[n] = 0;
}

bool readHeader(bool isMain)
{
    if (readWord() != HEADER_ID)
        reportFatal(MSG_BAD_HEADER);
    uint16_t size = readWord();
    if (size == 0)
        return false;
    if (size > MAX_BASIC_HEADER || size < MIN_FIXED_HEADER)
        reportFatal(MSG_BAD_HEADER);

    runningCrc = CRC_PRESET;
    readBlockWithCrc(headerBuffer, size);
    header.headerCrc = readDword();
    if (header.headerCrc != ~runningCrc)
        reportFatal(MSG_HEADER_DATA_ERROR);

    header.basicHeaderSize = size;
    header.firstHeaderSize = headerBuffer[0];
    header.archiverVersion = headerBuffer[1];
    header.minVersion = headerBuffer[2];
    header.hostOs = headerBuffer[3];
    header.flags = headerBuffer[4];
    header.method = headerBuffer[5];
    header.fileType = headerBuffer[6];
    header.passwordModifier = headerBuffer[7];
    header.timestamp = dwordAt(8);
    header.compressedSize = dwordAt(12);
    header.originalSize = dwordAt(16);
    header.fileCrc = dwordAt(20);
    header.entryNamePos = wordAt(24);
    header.fileMode = wordAt(26);

    /* Name and comment must each end inside the basic header. */
    if (header.firstHeaderSize > size)
        reportFatal(MSG_BAD_HEADER);
    int nameEnd = textEnd(header.firstHeaderSize, size);
    if (nameEnd < 0)
        reportFatal(MSG_BAD_HEADER);
    int commentEnd = textEnd((unsigned)nameEnd + 1, size);
    if (commentEnd < 0)
        reportFatal(MSG_BAD_HEADER);
    const uint8_t* storedName = headerBuffer + header.firstHeaderSize;
    unsigned nameLength = (unsigned)nameEnd - header.firstHeaderSize;
    const uint8_t* storedComment = headerBuffer + nameEnd + 1;
    unsigned commentLength = (unsigned)(commentEnd - nameEnd - 1);

    if (!isMain && longNameInComment && longNamesInUse && commentLength > 0) {
        /* The long name lives in the comment field: exchange the two. An
         * entry without a long name keeps its stored name. */
        copyText(header.name, NAME_SIZE, storedComment, commentLength);
        copyText(header.comment, COMMENT_SIZE, storedName, nameLength);
    } else {
        copyText(header.name, NAME_SIZE, storedName, nameLength);
        copyText(header.comment, COMMENT_SIZE, storedComment, commentLength);
    }

    bool native = isNativeHost(header.hostOs);
    if (!native)
        stripHighBits(header.name);
    if (header.flags & HDR_SLASH_PATHS)
        slashesToBackslashes(header.name);
    if (native)
        header.entryNamePos = basePosition(header.name);
    else if (header.entryNamePos > strlen(header.name))
        reportFatal(MSG_BAD_HEADER);
    header.baseName = header.name + header.entryNamePos;
    if (!native)
        stripHighBits(header.comment);
    header.garbled = (header.flags & HDR_GARBLED) != 0;

    if (isMain) {
        if (header.flags & HDR_SECURED) {
            archiveSecured = true;
            envelopePosition = header.fileCrc;
        }
        if (header.flags & HDR_LONGNAME_IN_COMMENT)
            longNameInComment = true;
    }

    /* Extended headers: size, data and an unchecked CRC, until a size of 0. */
    for (uint16_t ext = readWord(); ext != 0; ext = readWord())
        seekForward((uint32_t)ext + 4);
    return true;
}

void skipEntryData(void)
{
    seekForward(header.compressedSize);
}

/* --- Name helpers ------------------------------------------------------------- */

void stripHighBits(char* text)
{
    for (; *text; text++)
        *text = (char)(*text & 0x7F);
}

void slashesToBackslashes(char* text)
{
    for (; *text; text++)
        if (*text == '/')
            *text = '\\';
}

uint16_t basePosition(const char* text)
{
    uint16_t position = 0;
    for (uint16_t i = 0; text[i]; i++)
        if (isPathPartEnd(text[i]))
            position = (uint16_t)(i + 1);
    return position;
}
