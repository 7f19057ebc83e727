/* The page's stand-ins for the DOS file services, over the in-memory file
 * system. Names behave as the host's do: backslash or slash separates
 * folders, existing names match ignoring ASCII case, new names are created
 * as given, names with control bytes are never created, no link is
 * followed, and the module's own file is never replaced.
 *
 * An output is written under a temporary name beside its target and
 * renamed onto it at the extractor's close, so that a run that ends in the
 * middle of an entry leaves the old file (or none) under the real name,
 * never a short one. One thread and a file system in memory that only the
 * run changes: nothing can move a folder while it is written into. */
#include "format/qez.h"
#include "platform/platform.h"
#include "platform/host/host.h"
#include "platform/web/web.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/* The output being written. failed: its close went wrong, or the run is
 * ending (discarding), and the clean-up's delete of its name is to remove
 * the temporary file alone. */
struct Output {
    FILE* stream = nullptr;
    bool failed = false;
    bool discarding = false;
    char dosName[FS_NAME_SIZE] = "";
    WebName at;                     // the target's folder and name
    char temporary[sizeof at.folder + 64] = "";
    mode_t mode = 0;                // the mode the target had, or 0 for a new one
    bool replacing = false;         // the target exists: its old file waits
};
Output output;
unsigned temporaryCount;

/* The mode mask, read once: the in-memory file system does not apply it
 * by itself, so new files and folders get their modes as the host's do. */
mode_t modeMask()
{
    static mode_t mask = (mode_t)-1;
    if (mask == (mode_t)-1) {
        mask = umask(0);
        umask(mask);
    }
    return mask;
}

bool isWritable(const struct stat& st)
{
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

void forgetOutput()
{
    output.stream = nullptr;
    output.failed = false;
    output.dosName[0] = 0;
    output.temporary[0] = 0;
}

void removeTemporary()
{
    if (output.temporary[0])
        unlink(output.temporary);
    output.temporary[0] = 0;
}

/* Opens name for writing under a temporary name beside the target, which
 * must be absent or a writable regular file other than the module's own. */
FILE* openForWriting(const char* name, const char* mode)
{
    if (output.stream || strlen(name) >= sizeof output.dosName)
        return nullptr;  /* one output at a time */
    WebName at;
    struct stat st;
    mode_t keepMode = 0;
    if (at.walk(name) != 0)
        return nullptr;  /* no folder to write in */
    if (at.find(&st) == 0) {
        if (!S_ISREG(st.st_mode) || !isWritable(st) || isOwnFile(st))
            return nullptr;
        keepMode = st.st_mode & 07777;
    } else if (errno != ENOENT || hasControlBytes(at.last) || strcmp(at.last, ".") == 0 ||
               strcmp(at.last, "..") == 0) {
        return nullptr;
    }
    FILE* f = nullptr;
    for (int tries = 0; !f && tries < 100; tries++) {
        snprintf(output.temporary, sizeof output.temporary, "%s/.qez-%u.tmp", at.folder, ++temporaryCount);
        struct stat there;
        if (lstat(output.temporary, &there) == 0)
            continue;
        f = fopen(output.temporary, mode);
        if (!f)
            break;
    }
    if (!f) {
        output.temporary[0] = 0;
        return nullptr;
    }
    /* One output at a time: one buffer, a window long, so that each window
     * decoded goes to the file in one write. */
    static char buffer[WINDOW_SIZE];
    setvbuf(f, buffer, _IOFBF, sizeof buffer);
    output.stream = f;
    output.failed = false;
    output.discarding = false;
    strcpy(output.dosName, name);
    output.at = at;
    output.mode = keepMode;
    output.replacing = keepMode != 0;
    return f;
}

/* The extractor's close of the output: the file takes the target's place.
 * -1 when it could not be written, CLOSE_NOT_PLACED when its name no
 * longer takes it; the temporary file is gone then. */
int closeOutput(FILE* stream)
{
    bool written = fflush(stream) == 0;
    output.stream = nullptr;
    bool closed = fclose(stream) == 0;
    if (!written || !closed || output.discarding) {
        removeTemporary();
        output.failed = true;
        return written && closed ? 0 : -1;
    }
    char target[sizeof output.at.folder + FS_NAME_SIZE];
    output.at.path(target);
    struct stat st;
    if (lstat(target, &st) == 0 && (!S_ISREG(st.st_mode) || isOwnFile(st))) {
        removeTemporary();
        forgetOutput();
        return CLOSE_NOT_PLACED;
    }
    chmod(output.temporary, output.mode != 0 ? output.mode : 0666 & ~modeMask());
    if (rename(output.temporary, target) != 0) {
        bool full = errno == ENOSPC || errno == ENOMEM;
        removeTemporary();
        if (!full) {
            forgetOutput();
            return CLOSE_NOT_PLACED;
        }
        output.failed = true;
        return -1;
    }
    output.temporary[0] = 0;
    noteName(output.at.folder, output.at.last, true);
    forgetOutput();
    return 0;
}


} // namespace

void discardPendingOutput(void)
{
    output.discarding = true;
}

FILE* dosOpen(const char* name, const char* mode)
{
    if (mode[0] == 'w')
        return openForWriting(name, mode);
    if (mode[0] != 'r')
        return nullptr;
    bool update = strchr(mode, '+') != nullptr;
    struct stat st;
    if (!update && ownFileName[0] && strcmp(name, ownFileName) == 0)
        return stat(name, &st) == 0 && S_ISREG(st.st_mode) ? fopen(name, mode) : nullptr;
    WebName at;
    if (at.resolve(name, &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    if (update && !isWritable(st))
        return nullptr;  /* a read-only file is not opened for writing */
    char path[sizeof at.folder + FS_NAME_SIZE];
    at.path(path);
    return fopen(path, mode);
}

int dosClose(FILE* stream)
{
    if (stream && stream == output.stream)
        return closeOutput(stream);
    return fclose(stream) == 0 ? 0 : -1;
}

/* An output whose data failed its check: a file it was to replace stays as
 * it was and the data goes; a new file stays as written. */
int dosCloseDamaged(FILE* stream)
{
    if (stream && stream == output.stream && output.replacing) {
        output.stream = nullptr;
        fclose(stream);
        removeTemporary();
        forgetOutput();
        return CLOSE_OLD_KEPT;
    }
    return dosClose(stream);
}

/* The date of an open output: on its own descriptor, nothing else can
 * have taken its name in memory meanwhile. */
int streamStat(FILE* stream, struct stat* st)
{
    return fstat(fileno(stream), st);
}

int setStreamTimes(FILE* stream, const struct timespec times[2])
{
    return futimens(fileno(stream), times);
}

int dosMakeDirectory(const char* name)
{
    WebName at;
    struct stat st;
    if (at.walk(name) != 0 || at.find(&st) == 0 || errno != ENOENT || hasControlBytes(at.last))
        return -1;
    char path[sizeof at.folder + FS_NAME_SIZE];
    at.path(path);
    if (mkdir(path, 0777 & ~modeMask()) != 0)
        return -1;
    noteName(at.folder, at.last, true);
    return 0;
}

int dosDeleteFile(const char* name)
{
    /* The clean-up deletes the output it was writing: that is the temporary
     * file, and the real name keeps what it had. */
    if (output.dosName[0] && strcmp(name, output.dosName) == 0 && (output.failed || output.discarding)) {
        if (output.stream)
            fclose(output.stream);
        removeTemporary();
        forgetOutput();
        return 0;
    }
    WebName at;
    struct stat st;
    if (at.resolve(name, &st) != 0 || !S_ISREG(st.st_mode) || !isWritable(st))
        return -1;
    char path[sizeof at.folder + FS_NAME_SIZE];
    at.path(path);
    if (unlink(path) != 0)
        return -1;
    noteName(at.folder, at.last, false);
    return 0;
}

int dosAttributes(const char* name, int action, uint16_t attributes)
{
    WebName at;
    struct stat st;
    if (at.resolve(name, &st) != 0)
        return -1;
    if (action == 0) {
        int word = S_ISDIR(st.st_mode) ? 0x10 : 0;
        if (!S_ISLNK(st.st_mode) && !isWritable(st))
            word |= 0x01;
        return word;
    }
    if (S_ISDIR(st.st_mode))
        return 0;  /* DOS ignores read-only on folders */
    if (!S_ISREG(st.st_mode))
        return -1;
    mode_t mode = modeWithAttributes(st.st_mode & 07777, attributes);
    if (mode == (st.st_mode & 07777))
        return 0;
    char path[sizeof at.folder + FS_NAME_SIZE];
    at.path(path);
    return chmod(path, mode) == 0 ? 0 : -1;
}

int lfnVolumeInfo(const char*, uint16_t* flags)
{
    *flags = 0x4000;  /* long names */
    return 0;
}

int lfnShortPath(const char* name, char* buf, unsigned size)
{
    /* No short aliases: a name is its own short name. */
    size_t n = strlen(name);
    if (n >= size)
        return -1;
    memcpy(buf, name, n + 1);
    return (int)n;
}

int lfnCreate(const char* name)
{
    /* The open that follows creates the file under a temporary name; this
     * only refuses a name that is never created. */
    const char* last = name;
    for (const char* p = name; *p; p++)
        if (*p == '/' || *p == '\\')
            last = p + 1;
    return hasControlBytes(last) ? -1 : 0;
}

int lfnMakeDirectory(const char* name) { return dosMakeDirectory(name); }
int lfnDeleteFile(const char* name) { return dosDeleteFile(name); }
int lfnAttributes(const char* name, int action, uint16_t attributes)
{
    return dosAttributes(name, action, attributes);
}

int streamIsDevice(FILE* stream)
{
    if (stream && stream == output.stream)
        return 0;
    struct stat st;
    return fstat(fileno(stream), &st) == 0 && S_ISCHR(st.st_mode);
}

int sameFile(const char* name, const char* other)
{
    struct stat a, b;
    WebName at;
    if (at.resolve(name, &a) != 0)
        return 0;
    if (strcmp(other, ownFileName) == 0)
        return isOwnFile(a);
    WebName there;
    if (there.resolve(other, &b) != 0)
        return 0;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
