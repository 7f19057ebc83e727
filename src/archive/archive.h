/* Archive reading: CRC-32, DOS date-times, and the reader that finds the
 * archive behind the module and parses its headers (the layout's constants
 * are in format/qez.h).
 * State, about 11.7 KB:
 * - header, the one ArchiveHeader (about 2.6 KB): written by readHeader,
 *   one header at a time, and by the run for the display program's opening
 *   call (name "+", no data); read by the run, the selection, the lister,
 *   the extractor and the progress display. Its compressedSize is counted down
 *   by the stored copy and the bit input as the data is read.
 * - readHeader also writes the main header's facts kept in the run state
 *   (archiveSecured, envelopePosition, longNameInComment, run/run.h).
 * - The CRC tables (1 KB on DOS, 16 KB sliced on the host, archive/crc/):
 *   written once by crcInit at start-up. runningCrc: preset
 *   to 0xFFFFFFFF and folded by whoever checks a block (the reader for
 *   headers, the extract and test actions through the output sink).
 * - archiveStream with archiveBuffer (8 KB) as its buffer: opened and
 *   closed by the run; read by the reader, the stored copy and the bit input.
 * - headerBuffer: the basic header being checked, in the first 2600 bytes
 *   of workBuffer (run/run.h); written and read by the reader only.
 */
#ifndef QEZ_ARCHIVE_H
#define QEZ_ARCHIVE_H

#include "platform/clib.h"
#include "format/qez.h"

enum {
    SCAN_LIMIT = 30000,          /* search span behind the load image */
    EXE_PAGE_SIZE = 512,
    ARCHIVE_BUFFER_SIZE = 8192   /* archiveStream's own buffer */
};

/* The header read last: the main header first, then each file header. */
struct ArchiveHeader {
    uint16_t basicHeaderSize;
    uint8_t firstHeaderSize;
    uint8_t archiverVersion;
    uint8_t minVersion;
    uint8_t hostOs;
    uint8_t flags;
    uint16_t method;             /* byte as stored */
    uint16_t fileType;           /* byte as stored */
    uint8_t passwordModifier;
    uint32_t timestamp;          /* DOS date-time */
    uint32_t compressedSize;     /* also: data bytes of the entry not yet read */
    uint32_t originalSize;
    uint32_t fileCrc;            /* main header: envelope position */
    uint32_t headerCrc;
    uint16_t entryNamePos;       /* length of the path part of name */
    uint16_t fileMode;           /* DOS attribute bits */
    char name[NAME_SIZE];        /* last byte always 0 */
    char comment[COMMENT_SIZE];  /* last byte always 0 */
    char* baseName;              /* name + entryNamePos */
    bool garbled;                /* flags has HDR_GARBLED */
};

extern ArchiveHeader header;

/* --- CRC-32 (IEEE 802.3, reflected 0xEDB88320) -------------------------- */

extern uint32_t runningCrc;

void crcInit(void);
void crcUpdate(const uint8_t* bytes, uint16_t count);

/* --- Date-times and hosts ----------------------------------------------- */

/* "%04u-%02u-%02u %02u:%02u:%02u" of a DOS date-time; out needs 20 bytes. */
void formatDosTimestamp(char* out, uint32_t timestamp);
bool isNativeHost(uint16_t hostOs);
/* Names of the hostOs values 0 to 10. */
extern const char* const hostNames[HOST_NAME_COUNT];

/* --- Reader -------------------------------------------------------------- */

extern FILE* archiveStream;
extern uint8_t archiveBuffer[ARCHIVE_BUFFER_SIZE];

/* Puts the layer back to how a run starts: header all zero, no
 * archiveStream (one left open is not closed). The CRC tables stay as
 * crcInit made them; runningCrc is preset by whoever checks a block. */
inline void resetArchiveState(void)
{
    memset(&header, 0, sizeof header);
    archiveStream = NULL;
}

/* Leaves archiveStream at the first byte of the main header, or ends the run. */
void locateArchive(void);
/* Reads the header at the current position; false for the end marker. */
bool readHeader(bool isMain);
/* Seeks forward over the current entry's compressedSize data bytes. */
void skipEntryData(void);

/* Where the load image of the module file ends (MZ page counts, or the
 * extent of an ELF file); the stream position afterwards is unspecified. */
uint32_t loadImageEnd(void);
/* The same for a file that does not start with "MZ", given its first two
 * bytes (the stream stands behind them): the build's choice, an ELF file's
 * extent on the host, 0 (a bare archive) on DOS. */
uint32_t foreignImageEnd(uint8_t b0, uint8_t b1);

uint8_t readByte(void);
uint16_t readWord(void);
uint32_t readDword(void);
uint16_t readBlockWithCrc(uint8_t* buffer, uint16_t count);
/* Seeks to offset, or forward by count bytes (never backward); a seek
 * beyond the end is no error, the next read fails. */
void seekTo(uint32_t offset);
void seekForward(uint32_t count);
/* a + b, or 0xFFFFFFFF where the sum would wrap. */
uint32_t addClamped(uint32_t a, uint32_t b);

/* Name helpers. */
void stripHighBits(char* text);
void slashesToBackslashes(char* text);
uint16_t basePosition(const char* text);

#endif
