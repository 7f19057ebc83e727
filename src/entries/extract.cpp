/* The extract action: the output path, the overwrite policy, the output
 * file, its data, date-time and attributes, and the clean-up contract with
 * the exit handler (outputFileName is set before the open and cleared on a
 * failed open and after the close). */
#include "entries/entries.h"
#include "archive/archive.h"
#include "fs/fs.h"
#include "run/run.h"
#include "platform/platform.h"

static char outputPath[PATH_SIZE];
static const char* const OPEN_MODES[2] = { "wb", "w" };

/* Prints "%-12s <why>, " with the stored name, skips the entry and counts
 * an error. */
static void refuse(const char* why)
{
    putName(header.name, 12);
    putText(why);
    skipEntry();
    countError();
}

static void cantOpen(void)
{
    outputFileName[0] = 0;
    putNameLine("Can't open ", outputPath);
    skipEntry();
    countError();
}

/* targetDir followed by the stored part; false when it would not fit. */
static bool composeOutputPath(const char* stored)
{
    size_t dirLength = strlen(switches.targetDir);
    size_t storedLength = strlen(stored);
    if (dirLength + storedLength > PATH_SIZE - 1)
        return false;
    memcpy(outputPath, switches.targetDir, dirLength);
    memcpy(outputPath + dirLength, stored, storedLength + 1);
    return true;
}

/* True when a directory entry's output path names a directory. An empty
 * path, or the target directory itself, is taken as it stands. Trailing
 * separators are not part of the name asked about. */
static bool directoryStands(void)
{
    if (outputPath[0] == 0 || strcmp(outputPath, switches.targetDir) == 0)
        return true;
    size_t end = strlen(outputPath);
    while (end > 0 && isDirectorySeparator(outputPath[end - 1]))
        end--;
    if (end == 0)
        return true;
    char cut = outputPath[end];
    outputPath[end] = 0;
    int attributes = fileAttributes(outputPath, 0, 0);
    outputPath[end] = cut;
    return attributes >= 0 && (attributes & ATTR_DIRECTORY);
}

bool extractEntry(void)
{
    if (entryRefused())
        return false;

    /* Without paths the output is the name behind its last separator of
     * any kind, whatever base position another host stored. */
    const char* stored = dropPathPrefix(extractWithPath ? header.name
                                                        : header.name + basePosition(header.name));
    if (isUnsafePath(stored)) {
        refuse(" has an unsafe path, ");
        return false;
    }
    if (!composeOutputPath(stored)) {
        refuse(" has a path too long, ");
        return false;
    }
    if (checkTarget(outputPath) == TargetAnswer::Skip) {
        skipEntry();
        return false;
    }

    bool directory = header.fileType == FT_DIRECTORY;
    if (directory && !directoryStands()) {
        if (!directoryNotMadeShown) {
            putText("Can't make directory ");
            putName(outputPath, 0);
            putChar('\n');
        }
        skipEntry();
        countError();
        return false;
    }
    /* The running installer is never a target: writing it would cut the
     * archive while it is read. Asked before outputFileName names it, so
     * that a break meanwhile cannot make the clean-up delete it. */
    if (!directory && sameFile(outputPath, ownPath)) {
        cantOpen();
        return false;
    }
    strcpy(outputFileName, outputPath);
    if (!directory) {
        outputFile = openStream(outputFileName, OPEN_MODES[header.fileType & 1]);
        if (!outputFile) {
            cantOpen();
            return false;
        }
        if (streamIsDevice(outputFile)) {
            FILE* device = outputFile;
            outputFile = NULL;
            outputFileName[0] = 0;
            closeStream(device);
            refuse(" has an unsafe path, ");
            return false;
        }
    }

    putText("Extracting ");
    if (equalIgnoringCase(header.name, outputFileName)) {
        putName(header.name, 0);
    } else {
        putName(header.name, 12);
        putText(" to ");
        putName(outputPath, 0);
    }
    putText(", ");

    if (sw(SW_K)) {
        if (isNativeHost(header.hostOs) || header.fileType != FT_BINARY)
            putChar('\n');
        else
            putText(", Binary file from another OS!\n");
        putText(header.method != 0 ? "Uncompressing " : "Unstoring     ");
    }

    runEntryData();

    if (!directory) {
        FILE* f = outputFile;
        outputFile = NULL;
        /* Buffered bytes reach the disk at the close: a failure there is a
         * failed write, and the file must not stay behind as if complete.
         * A file whose folder left its path meanwhile is refused alone. */
        int closed = closeStream(f);
        if (closed == CLOSE_NOT_PLACED) {
            outputFileName[0] = 0;
            putNameLine("Can't open ", outputPath);
            putNameLine("Skipped ", header.name);
            countError();
            return false;
        }
        if (closed != 0)
            reportFatal(MSG_CANT_WRITE);
    }
    setFileTimestamp(outputFileName, header.timestamp);
    if (isNativeHost(header.hostOs))
        setFileAttributes(outputFileName, header.fileMode);

    outputFileName[0] = 0;
    return true;
}

int setFileTimestamp(const char* path, uint32_t dateTime)
{
    FILE* f = openStream(path, "r+b");
    if (!f)
        return -1;
    int rc = fileSetDateTime(f, dateTime);
    closeStream(f);
    return rc == 0 ? 0 : -1;
}

int setFileAttributes(const char* path, uint16_t mode)
{
    return fileAttributes(path, 1, (uint16_t)(mode & 0x27)) == -1 ? -1 : 0;
}
