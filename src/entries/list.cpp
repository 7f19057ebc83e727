/* Listing: the table of contents for commands l and v, and its totals. */
#include "entries/entries.h"
#include "archive/archive.h"
#include "progress/progress.h"
#include "run/run.h"

// Turns the header in hand into one table row and adds its sizes to the two totals. listEntry
// prints the column headings itself while filesProcessed is still 0, so that counter must move on
// only after the first row. printListTotals reads the same counter and totals and belongs after
// the last row.
int32_t totalOriginal;
int32_t totalCompressed;

/* Letters of the TPMG column. Every type other than binary, text and
 * directory shows the '?' of the letter table. */
static const char TYPE_LETTERS[] = "BT?D";
static const char PATH_MARKS[] = " +";
static const char GARBLE_MARKS[] = " G";

enum { TYPE_UNKNOWN_SLOT = 2, HOST_TEXT_SIZE = 9 };

// FT_BINARY, FT_TEXT and FT_DIRECTORY (0, 1 and 3) index the letters directly. Other values, 2 or
// 7 for example, go to the '?' slot, so a value from the archive cannot read past the table.
static char typeLetter(uint16_t fileType)
{
    if (fileType == FT_BINARY || fileType == FT_TEXT || fileType == FT_DIRECTORY)
        return TYPE_LETTERS[fileType];
    return TYPE_LETTERS[TYPE_UNKNOWN_SLOT];
}

/* The host's name; beyond the table, its number (at most 3 digits). */
static const char* hostText(uint8_t hostOs, char* buffer)
{
    if (hostOs < HOST_NAME_COUNT)
        return hostNames[hostOs];
    snprintf(buffer, HOST_TEXT_SIZE, "%u", (unsigned)hostOs);
    return buffer;
}

void printListHeader(void)
{
    if (verboseList)
        putText("Pathname/Comment\nRev Host OS  ");
    else
        putText("Filename     ");
    putText("  Original Compressed Ratio DateTime modified CRC-32   Attr TPMG\n");
    putText("------------ ---------- ---------- ----- ----------------- -------- ---- ----\n");
}

void listEntry(void)
{
    if (filesProcessed == 0)
        printListHeader();
    uint16_t r = perMille((int32_t)header.compressedSize, (int32_t)header.originalSize);
    totalOriginal = wrapAdd(totalOriginal, (int32_t)header.originalSize);
    totalCompressed = wrapAdd(totalCompressed, (int32_t)header.compressedSize);

    char date[20];
    formatDosTimestamp(date, header.timestamp);
    // Stays empty for a foreign host, whose fileMode is not shown as DOS attributes; %4s then
    // prints four blanks and TPMG keeps its column.
    char attributes[5] = "";
    if (isNativeHost(header.hostOs))
        formatAttributes(attributes, header.fileMode);

    if (verboseList) {
        putName(header.name, 12);
        putChar('\n');
        if (header.comment[0] != 0) {
            if (sw(SW_A))
                printAnsiComment(header.comment);
            else
                printComment(header.comment);
        }
        char host[HOST_TEXT_SIZE];
        printText("%2d  %-8s ", header.archiverVersion, hostText(header.hostOs, host));
    } else {
        putName(header.baseName, 12);
        // Behind a name of over 12 characters the figures go on the next line after 13 blanks, the
        // width of a padded name plus one.
        putText(strlen(header.baseName) <= 12 ? " " : "\n             ");
    }

    printText("%10ld %10ld %u.%03u %s %08lX %4s %c%c%u%c\n",
           (long)(int32_t)header.originalSize, (long)(int32_t)header.compressedSize,
           (unsigned)(r / 1000), (unsigned)(r % 1000), date + 2,
           (unsigned long)header.fileCrc, attributes, typeLetter(header.fileType),
           PATH_MARKS[header.entryNamePos > 0], (unsigned)header.method,
           GARBLE_MARKS[(header.flags & HDR_GARBLED) != 0]);
}

void printListTotals(void)
{
    putText("------------ ---------- ---------- -----\n");
    // The ratio of the sums, not the mean of the rows: 100 bytes packed to 50 and 900 to 900 give
    // 950 of 1000, shown as 0.950.
    uint16_t r = perMille(totalCompressed, totalOriginal);
    printText(" %5d files %10ld %10ld %u.%03u\n", filesProcessed, (long)totalOriginal,
           (long)totalCompressed, (unsigned)(r / 1000), (unsigned)(r % 1000));
}

void formatAttributes(char* out, uint16_t mode)
{
    // The fifth byte copied is the NUL. Mode 0x21 ends as "A--R", R taking the place of W.
    memcpy(out, "---W", 5);
    if (mode & 0x20)
        out[0] = 'A';
    if (mode & 0x04)
        out[1] = 'S';
    if (mode & 0x02)
        out[2] = 'H';
    if (mode & 0x01)
        out[3] = 'R';
}
