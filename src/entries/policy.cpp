/* The overwrite policy: whether an entry's target may be written, by the
 * switches N, U, F, C, O, Y and the date-times, or by asking; and the
 * missing directories along a target path, made on request. */
#include "entries/entries.h"
#include "archive/archive.h"
#include "fs/fs.h"
#include "run/run.h"
#include "platform/platform.h"

// Answers whether extraction may write a path. checkTarget looks at the disk first: for a missing
// target it has the directories made and proceeds, for an existing one it tries the switches in a
// fixed order and asks the user last. A directory that could not be made does not change the
// answer; it only sets this flag, which the next checkTarget clears.
bool directoryNotMadeShown;

static void sayNotMade(const char* path)
{
    putNameLine("Can't make directory ", path);
    directoryNotMadeShown = true;
}

// Answers 0 when the file cannot be opened or its date-time read, so such a target counts as older
// than an entry with a nonzero timestamp.
uint32_t readFileTimestamp(const char* path)
{
    FILE* f = openStream(path, "rb");
    if (!f)
        return 0;
    uint32_t dateTime = 0;
    if (fileGetDateTime(f, &dateTime) != 0)
        dateTime = 0;
    closeStream(f);
    return dateTime;
}

// Length of the start that names no directory to make: 3 for "C:\A" and "..\A", 2 for ".\A", 0 for
// ".A".
unsigned skipPathPrefix(const char* path)
{
    unsigned i = 0;
    if (path[0] != 0 && path[1] == ':')
        i = 2;
    if (path[i] == '.') {
        if (path[i + 1] == '.' && isDirectorySeparator(path[i + 2]))
            i++;
        if (isDirectorySeparator(path[i + 1]))
            i++;
    }
    if (isDirectorySeparator(path[i]))
        i++;
    return i;
}

// For "A\B" a directory entry gets 1, then 3, the end; a file entry gets 1, then -1, so its own
// name is never made a directory.
int nextSeparator(const char* path, unsigned position, uint16_t fileType)
{
    if (path[position] == 0)
        return -1;
    for (unsigned i = position; path[i]; i++)
        if (isDirectorySeparator(path[i]))
            return (int)i;
    return fileType == FT_DIRECTORY ? (int)strlen(path) : -1;
}

void makeDirectories(const char* path, uint16_t fileType)
{
    char prefix[PATH_SIZE];
    unsigned position = skipPathPrefix(path);
    bool answered = sw(SW_Y) || sw(SW_M);

    for (;;) {
        int separator = nextSeparator(path, position, fileType);
        // Also keeps the copy and its NUL inside prefix.
        if (separator < 0 || separator >= PATH_SIZE)
            return;
        memcpy(prefix, path, (size_t)separator);
        prefix[separator] = 0;

        int attributes = fileAttributes(prefix, 0, 0);
        if (attributes < 0) {
            if (!answered) {
                putName(path, 0);
                putText(", Create this directory? ");
                // A no leaves directoryNotMadeShown false, so the extractor reports a missing
                // directory entry itself. A yes covers the remaining levels of this path.
                if (askYesNoQuit() == ANSWER_NO)
                    return;
                answered = true;
            }
            if (makeDirectory(prefix) != 0) {
                sayNotMade(prefix);
                return;
            }
        } else if (!(attributes & ATTR_DIRECTORY)) {
            sayNotMade(path);
            return;
        }
        if (path[separator] == 0)
            return;
        position = (unsigned)separator + 1;
    }
}

static void sayAboutTarget(const char* path, const char* what)
{
    putName(path, 12);
    putText(what);
}

static TargetAnswer askOverwrite(void)
{
    putText("Overwrite? ");
    return askYesNoQuit() == ANSWER_YES ? TargetAnswer::Proceed : TargetAnswer::Skip;
}

TargetAnswer checkTarget(const char* path)
{
    directoryNotMadeShown = false;
    if (!fileExists(path)) {
        if (sw(SW_F)) {
            sayAboutTarget(path, " does not exist, ");
            return TargetAnswer::Skip;
        }
        makeDirectories(path, header.fileType);
        return TargetAnswer::Proceed;
    }
    if (sw(SW_N)) {
        sayAboutTarget(path, " exists, ");
        return TargetAnswer::Skip;
    }
    // Equal date-times count as not newer, so F or U skips an unchanged file unless C is given.
    bool notNewer = header.timestamp <= readFileTimestamp(path);
    if ((sw(SW_F) || sw(SW_U)) && !sw(SW_C) && notNewer) {
        sayAboutTarget(path, " is same or newer, ");
        return TargetAnswer::Skip;
    }
    // Reached with F or U too when the entry is newer: without Y or O the user is still asked.
    if (sw(SW_Y) || sw(SW_O))
        return TargetAnswer::Proceed;
    sayAboutTarget(path, notNewer ? " is same or newer, " : " exists, ");
    return askOverwrite();
}
