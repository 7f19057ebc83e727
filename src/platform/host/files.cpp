/* Host stand-ins for the DOS file services. Names behave as on DOS and
 * Windows 95 in both forms: backslash or slash separates directories, and
 * existing names match ignoring ASCII case; new names are created as given.
 * The classic and the long-name calls have the same effect here.
 *
 * No component of a name is reached through a link: every directory is
 * opened with O_NOFOLLOW (walk.cpp) and every file too, so an archive can
 * never write outside its target through a link that was already there. A
 * link counts as present, is no directory and opens as nothing. Only the
 * module's own file is opened as it is named. Names with control bytes are
 * never created.
 *
 * An output file is written without a name (O_TMPFILE) or under a
 * temporary name beside its target, and linked or renamed onto the target
 * at the extractor's close, so that a break or a kill in the middle of an
 * entry leaves the old file (or none) under the real name, never a short
 * one. Before that, the folder written into is walked to again: a folder
 * moved away meanwhile (or the target, or its parent) takes nothing with
 * it, and the entry is refused. A close or a delete of the clean-up at exit
 * discards the temporary file and never touches the real name. */
#include "format/qez.h"
#include "platform/platform.h"
#include "platform/host/host.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdio_ext.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

volatile PendingOutput pendingOutput = { -1, { 0 } };
void (*outputMadeHook)(const char* dosName);

namespace {

/* The output being written, beyond what a break needs: its descriptor, the
 * name it was opened by and the target it goes to. failed: its close went
 * wrong, and the clean-up's delete of that name is to do nothing more. */
struct Output {
    bool open = false;
    int fd = -1;
    bool failed = false;
    bool discarding = false;        // the run is ending: no rename
    bool ownsDirFd = false;         // else directories.cpp keeps it, pinned
    char dosName[PATH_MAX] = "";
    char target[FS_NAME_SIZE] = "";
    mode_t mode = 0;                // the mode the target had, or 0 for a new one
};
Output output;
unsigned temporaryCount;
char lastTemporary[64];  // the temporary name made last

/* The output linked or renamed last: the extractor reopens it for its date
 * at once and then sets its attributes, and both act on its name in the
 * folder it was confirmed in (its descriptor is closed: the close's answer
 * is the entry's). The reopening answers dateHandle, a stream of no
 * descriptor that streamStat and setStreamTimes know. Forgotten at the
 * next call that changes anything by name. */
struct Recent {
    bool valid = false;
    bool reopened = false;          // handed out again for the date
    int dirFd = -1;
    bool ownsDirFd = false;         // else pinned in directories.cpp
    char dosName[PATH_MAX] = "";
    char target[FS_NAME_SIZE] = "";
    mode_t mode = 0;
};
Recent recent;

/* The streams of this file: one for the output (one at a time, its buffer
 * one window long: stdio writes a block of its buffer's size straight from
 * the caller's bytes, so each whole window decoded goes to the file without
 * a copy), one for the reopened output. Made once; neither has a descriptor
 * of its own, so that making an output costs no look at the file. */
ssize_t writeOutput(void*, const char* buf, size_t size)
{
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(output.fd, buf + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        done += (size_t)n;
    }
    return (ssize_t)done;
}

FILE* outputStream()
{
    static FILE* stream;
    if (!stream) {
        cookie_io_functions_t io = {};
        io.write = writeOutput;
        stream = fopencookie(nullptr, "w", io);
        static char buffer[WINDOW_SIZE];
        if (stream)
            setvbuf(stream, buffer, _IOFBF, sizeof buffer);
    }
    return stream;
}

FILE* dateHandle()
{
    static FILE* stream;
    if (!stream) {
        cookie_io_functions_t io = {};
        stream = fopencookie(nullptr, "r+", io);
    }
    return stream;
}

void releaseFolder(int dirFd, bool owns)
{
    if (owns && dirFd >= 0)
        close(dirFd);  /* AT_FDCWD is no descriptor of ours */
    else if (dirFd >= 0)
        unpinDirectory();
}

void forgetRecent()
{
    if (recent.valid)
        releaseFolder(recent.dirFd, recent.ownsDirFd);
    recent.valid = false;
    recent.reopened = false;
    recent.dirFd = -1;
    recent.ownsDirFd = false;
    recent.dosName[0] = 0;
}

bool isRecent(const char* name)
{
    return recent.valid && strcmp(name, recent.dosName) == 0;
}

/* The mode a new file gets: 0666 less the umask, read once. */
mode_t newFileMode()
{
    static mode_t mode = (mode_t)-1;
    if (mode == (mode_t)-1) {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    return mode;
}

/* ".qez-PID-": the temporary files of this process begin with it. */
const char* temporaryPrefix()
{
    static char prefix[32];
    if (!prefix[0])
        snprintf(prefix, sizeof prefix, ".qez-%ld-", (long)getpid());
    return prefix;
}

/* The read-only attribute of the stand-in: no write bit at all. */
bool isWritable(const struct stat& st)
{
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

/* A full disk, a quota reached or a failing device: the write failed. */
bool diskFull(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EIO;
}

/* Opens a regular file below dirFd without following a link and without
 * blocking on a FIFO or a device, which DOS would not open as a file. */
int openRegular(int dirFd, const char* name, int flags)
{
    int fd = openWithRoom(dirFd, name, flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

FILE* streamOf(int fd, const char* mode)
{
    FILE* f = fdopen(fd, mode);
    if (!f)
        close(fd);
    return f;
}

void forgetOutput()
{
    int dirFd = pendingOutput.dirFd;
    pendingOutput.dirFd = -1;
    releaseFolder(dirFd, output.ownsDirFd);
    output.ownsDirFd = false;
    pendingOutput.temporary[0] = 0;
    output.open = false;
    output.fd = -1;
    output.failed = false;
    output.dosName[0] = 0;
}

void removeTemporary()
{
    if (pendingOutput.dirFd != -1 && pendingOutput.temporary[0])
        unlinkat(pendingOutput.dirFd, (const char*)pendingOutput.temporary, 0);
}

/* The output's data is dropped: what the stream holds, the descriptor, the
 * temporary name. */
void dropOutputData(FILE* stream)
{
    __fpurge(stream);
    clearerr(stream);
    if (output.fd >= 0)
        close(output.fd);
    output.fd = -1;
    removeTemporary();
}

void discardAtExit() { discardPendingOutput(); }

/* Whether a file opened with O_TMPFILE can be given its name: linkat
 * reaches it through /proc. */
bool unnamedFilesWork()
{
    static int works = -1;
    if (works < 0)
        works = access("/proc/self/fd", X_OK) == 0;
    return works != 0;
}

/* Gives the unnamed file fd the name 'name' below dirFd: through the
 * descriptor itself where this process may (it takes a privilege), else
 * through its name in /proc, which costs a lookup there. */
bool linkUnnamed(int fd, int dirFd, const char* name)
{
    static bool direct = true;
    if (direct) {
        if (linkat(fd, "", dirFd, name, AT_EMPTY_PATH) == 0)
            return true;
        if (errno != EPERM && errno != ENOENT && errno != EINVAL)
            return false;
        direct = false;
    }
    char proc[64];
    snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, proc, dirFd, name, AT_SYMLINK_FOLLOW) == 0;
}

/* Makes the break clean-up remove temporary below dirFd: the name first,
 * then the folder, which the handler reads first. */
void publishTemporary(int dirFd, const char* temporary)
{
    pendingOutput.dirFd = -1;
    memcpy((char*)pendingOutput.temporary, temporary, sizeof pendingOutput.temporary);
    pendingOutput.dirFd = dirFd;
}

/* Creates a file of a new temporary name below dirFd into *fd (or, when
 * fd is null, gives that name to the unnamed file 'from'); the name into
 * temporary, and into pendingOutput before the file exists under it, so
 * that a break at any moment finds what to remove. */
int makeTemporary(int dirFd, char* temporary, int* fd, int from = -1)
{
    for (int tries = 0; tries < 100; tries++) {
        snprintf(temporary, sizeof pendingOutput.temporary, "%s%u.tmp", temporaryPrefix(),
                 ++temporaryCount);
        memcpy(lastTemporary, temporary, sizeof lastTemporary);
        publishTemporary(dirFd, temporary);
        if (from >= 0) {
            if (linkUnnamed(from, dirFd, temporary))
                return 0;
        } else {
            *fd = openWithRoom(dirFd, temporary, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (*fd >= 0)
                return 0;
        }
        if (errno != EEXIST)
            break;
    }
    int error = errno;
    pendingOutput.temporary[0] = 0;
    errno = error;
    return -1;
}

/* Opens name for writing: a new file without a name, or a temporary file
 * beside the target, which must be absent or a writable regular file other
 * than the module's own. */
FILE* openForWriting(const char* name, const char* mode)
{
    (void)mode;  /* text and binary are one on the host */
    forgetRecent();
    FILE* stream = outputStream();
    if (output.open || !stream)
        return nullptr;  /* one output at a time */
    HostName at;
    struct stat st;
    mode_t keepMode = 0;
    if (at.resolve(name, &st, true) == 0) {
        if (!S_ISREG(st.st_mode) || !isWritable(st) || isOwnFile(st))
            return nullptr;
        keepMode = st.st_mode & 07777;
    } else if (at.dirFd == -1 || errno != ENOENT || hasControlBytes(at.last) || strcmp(at.last, ".") == 0 ||
               strcmp(at.last, "..") == 0) {
        return nullptr;
    }
    if (strlen(name) >= sizeof output.dosName)
        return nullptr;

    static bool hooked;
    if (!hooked && atexit(discardAtExit) == 0)
        hooked = true;

    /* A file has no name at all until it is complete, where the file
     * system allows it, also one that replaces another: a kill leaves
     * nothing then. Otherwise a temporary name beside the target. */
    /* The output keeps the folder's descriptor to the end (the current
     * directory does not change while an output is open); one that
     * directories.cpp keeps is pinned there meanwhile. */
    int dirFd = at.dirFd;
    bool ownsDirFd = dirFd != AT_FDCWD && at.keep();
    if (dirFd != AT_FDCWD && !ownsDirFd)
        pinDirectory(dirFd);
    output.ownsDirFd = ownsDirFd;
    char temporary[sizeof pendingOutput.temporary] = "";
    int fd = -1;
    if (unnamedFilesWork())
        fd = openWithRoom(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0 && makeTemporary(dirFd, temporary, &fd) != 0) {
        pendingOutput.dirFd = dirFd;
        forgetOutput();
        return nullptr;
    }
    publishTemporary(dirFd, temporary);
    if (outputMadeHook)
        outputMadeHook(name);
    clearerr(stream);
    output.open = true;
    output.fd = fd;
    output.failed = false;
    output.discarding = false;
    strcpy(output.dosName, name);
    strcpy(output.target, at.last);
    output.mode = keepMode;
    return stream;
}

/* Whether the folder dirFd, which dosName was made in, is the one that
 * the name leads to now: walked again without following links (from the
 * descriptors that the change queue says still stand), the same device
 * and inode. A name of the current directory is always there. */
bool folderStillThere(int dirFd, const char* dosName = output.dosName)
{
    if (dirFd == AT_FDCWD)
        return true;
    HostName at;
    if (at.walk(dosName) != 0)
        return false;
    if (at.dirFd == dirFd && !pinnedDirectoryDropped())
        return true;  /* the descriptor kept for that path still is */
    struct stat written, now;
    return fstat(dirFd, &written) == 0 && fstatat(at.dirFd, "", &now, AT_EMPTY_PATH) == 0 &&
           written.st_dev == now.st_dev && written.st_ino == now.st_ino;
}

/* How the output took its target's name. */
enum class Placed {
    No,          // refused: nothing of it is left
    Full,        // the disk (or the quota, or the device) failed the naming
    New,         // linked or renamed where no name was
    Exchanged,   // swapped with the old file, which the temporary name holds
    Replaced,    // renamed over the old file (no swap on this file system)
};

/* Removes the name 'name' below dirFd when it is the file fd. */
void unlinkIfSame(int dirFd, const char* name, int fd)
{
    struct stat ours, there;
    if (fstat(fd, &ours) == 0 && fstatat(dirFd, name, &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        ours.st_dev == there.st_dev && ours.st_ino == there.st_ino)
        unlinkat(dirFd, name, 0);
}

/* Gives the output written to fd its target's name in dirFd: a new file's
 * name must still be free (a name that came meanwhile is replaced as an
 * old file would be); an old file's name must not have become a directory
 * or the module's own file meanwhile. The old file is swapped out, not
 * replaced, so that it can come back. */
Placed place(int fd, int dirFd)
{
    const char* temporary = (const char*)pendingOutput.temporary;
    const char* target = output.target;
    if (output.mode == 0) {
        if (temporary[0] == 0) {
            if (linkUnnamed(fd, dirFd, target))
                return Placed::New;
        } else if (renameat2(dirFd, temporary, dirFd, target, RENAME_NOREPLACE) == 0) {
            pendingOutput.temporary[0] = 0;
            return Placed::New;
        } else if (errno == EINVAL || errno == ENOSYS) {
            errno = EEXIST;  /* no such rename here: the checked one below */
        }
        if (errno != EEXIST)
            return diskFull(errno) ? Placed::Full : Placed::No;
    }
    if (temporary[0] == 0) {
        char named[sizeof pendingOutput.temporary];
        if (makeTemporary(dirFd, named, nullptr, fd) != 0)
            return diskFull(errno) ? Placed::Full : Placed::No;
    }
    struct stat st;
    if (fstatat(dirFd, target, &st, AT_SYMLINK_NOFOLLOW) == 0 && (S_ISDIR(st.st_mode) || isOwnFile(st)))
        return Placed::No;
    if (output.mode != 0)
        fchmod(fd, output.mode);
    if (renameat2(dirFd, temporary, dirFd, target, RENAME_EXCHANGE) == 0)
        return Placed::Exchanged;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOENT)
        return diskFull(errno) ? Placed::Full : Placed::No;
    if (renameat(dirFd, temporary, dirFd, target) != 0)
        return diskFull(errno) ? Placed::Full : Placed::No;
    pendingOutput.temporary[0] = 0;
    return Placed::Replaced;
}

/* Takes a placed output off its name again: the old file comes back where
 * it was swapped out; a new one is removed where it landed. */
void unplace(Placed how, int fd, int dirFd)
{
    if (how == Placed::Exchanged) {
        renameat2(dirFd, (const char*)pendingOutput.temporary, dirFd, output.target, RENAME_EXCHANGE);
        removeTemporary();
    } else {
        unlinkIfSame(dirFd, output.target, fd);
    }
}

/* The extractor's close of the output: the file takes the target's place,
 * confirmed after its naming to stand where its name leads, and its
 * descriptor is closed. -1 when it could not be written (the disk is
 * full, or the close failed), CLOSE_NOT_PLACED when its folder or its name
 * no longer takes it, CLOSE_OLD_KEPT for damaged data that was to replace
 * a file, which stays; nothing of the output is left under any name then. */
int closeOutput(FILE* stream, bool damaged)
{
    bool written = fflush(stream) == 0 && !ferror(stream);
    output.open = false;
    int dirFd = pendingOutput.dirFd;
    int fd = output.fd;
    if (!written || output.discarding) {
        dropOutputData(stream);
        output.failed = true;
        return written ? 0 : -1;
    }
    if (damaged && output.mode != 0) {
        dropOutputData(stream);
        forgetOutput();
        return CLOSE_OLD_KEPT;
    }
    /* The folder written into must be the one that the name leads to,
     * before the naming (a folder moved away meanwhile, or the target, or
     * its parent, takes nothing with it) and after it (one moved while the
     * name was made has the file taken out of it again). */
    Placed how = folderStillThere(dirFd) ? place(fd, dirFd) : Placed::No;
    if (how != Placed::No && how != Placed::Full && !folderStillThere(dirFd)) {
        unplace(how, fd, dirFd);
        how = Placed::No;
    }
    if (how == Placed::No || how == Placed::Full) {
        dropOutputData(stream);
        if (how == Placed::No) {
            forgetOutput();  /* the extractor forgets the name too */
            return CLOSE_NOT_PLACED;
        }
        output.failed = true;
        return -1;
    }
    /* Some file systems tell of a failed write only at the close. */
    output.fd = -1;
    if (close(fd) != 0) {
        if (how == Placed::Exchanged) {
            renameat2(dirFd, (const char*)pendingOutput.temporary, dirFd, output.target, RENAME_EXCHANGE);
            removeTemporary();
        } else {
            unlinkat(dirFd, output.target, 0);
        }
        pendingOutput.temporary[0] = 0;
        output.failed = true;
        return -1;
    }
    if (how == Placed::Exchanged)
        removeTemporary();  /* the old file */
    pendingOutput.temporary[0] = 0;
    noteName(dirFd, output.target, true);
    recent.valid = true;
    recent.reopened = false;
    recent.dirFd = dirFd;
    recent.ownsDirFd = output.ownsDirFd;
    strcpy(recent.dosName, output.dosName);
    strcpy(recent.target, output.target);
    recent.mode = output.mode != 0 ? output.mode : newFileMode();
    pendingOutput.dirFd = -1;  /* the folder is recent's now */
    output.ownsDirFd = false;
    output.dosName[0] = 0;
    return 0;
}

/* The open flags of a standard stream mode without creation. */
int readFlags(const char* mode)
{
    if (mode[0] != 'r')
        return -1;
    return strchr(mode, '+') ? O_RDWR : O_RDONLY;
}

} // namespace

bool isOwnTemporaryName(const char* name)
{
    return lastTemporary[0] && strcmp(name, lastTemporary) == 0;
}

void discardPendingOutput(void)
{
    output.discarding = true;
}

FILE* dosOpen(const char* name, const char* mode)
{
    if (mode[0] == 'w')
        return openForWriting(name, mode);
    int flags = readFlags(mode);
    if (flags < 0)
        return nullptr;
    if (flags == O_RDWR && !recent.reopened && isRecent(name)) {
        recent.reopened = true;  /* the caller's to close now */
        return dateHandle();
    }
    if (flags == O_RDONLY && ownFileName[0] && strcmp(name, ownFileName) == 0) {
        int fd = openWithRoom(AT_FDCWD, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        struct stat st;
        if (fd < 0)
            return nullptr;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
            close(fd);
            return nullptr;
        }
        return streamOf(fd, mode);
    }
    HostName at;
    struct stat st;
    if (at.resolve(name, &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    /* A read-only file is not opened for writing, not even for root. */
    if (flags != O_RDONLY && !isWritable(st))
        return nullptr;
    int fd = openRegular(at.dirFd, at.last, flags);
    return fd < 0 ? nullptr : streamOf(fd, mode);
}

int dosClose(FILE* stream)
{
    if (stream && output.open && stream == outputStream())
        return closeOutput(stream, false);
    if (stream && stream == dateHandle()) {
        recent.reopened = false;
        return 0;
    }
    return fclose(stream) == 0 ? 0 : -1;
}

int dosCloseDamaged(FILE* stream)
{
    if (stream && output.open && stream == outputStream())
        return closeOutput(stream, true);
    return dosClose(stream);
}

int streamStat(FILE* stream, struct stat* st)
{
    if (stream == dateHandle() && recent.valid)
        return fstatat(recent.dirFd, recent.target, st, AT_SYMLINK_NOFOLLOW);
    return fstat(fileno(stream), st);
}

int setStreamTimes(FILE* stream, const struct timespec times[2])
{
    if (stream == dateHandle() && recent.valid)
        return utimensat(recent.dirFd, recent.target, times, AT_SYMLINK_NOFOLLOW);
    return futimens(fileno(stream), times);
}

int dosMakeDirectory(const char* name)
{
    forgetRecent();
    HostName at;
    struct stat st;
    if (at.resolve(name, &st) == 0 || at.dirFd == -1 || errno != ENOENT || hasControlBytes(at.last))
        return -1;
    if (mkdirat(at.dirFd, at.last, 0777) != 0)
        return -1;
    noteName(at.dirFd, at.last, true);
    /* Made where its path leads, or taken back out of a folder that was
     * moved away meanwhile (it is empty: nobody else knows it yet). A
     * folder that directories.cpp keeps is pinned for the look. */
    bool pinned = !at.ownsDirFd && at.dirFd != AT_FDCWD;
    if (pinned)
        pinDirectory(at.dirFd);
    bool there = folderStillThere(at.dirFd, name);
    if (!there) {
        unlinkat(at.dirFd, at.last, AT_REMOVEDIR);
        noteName(at.dirFd, at.last, false);
    }
    if (pinned)
        unpinDirectory();
    return there ? 0 : -1;
}

int dosDeleteFile(const char* name)
{
    forgetRecent();
    /* The clean-up deletes the output it was writing: that is the temporary
     * file, and the real name keeps what it had. */
    if (output.dosName[0] && strcmp(name, output.dosName) == 0 &&
        (output.failed || output.discarding)) {
        if (output.open) {
            dropOutputData(outputStream());
            output.open = false;
        }
        removeTemporary();
        forgetOutput();
        return 0;
    }
    HostName at;
    struct stat st;
    /* Files only, and not a read-only one (DOS answers access denied). */
    if (at.resolve(name, &st) != 0 || !S_ISREG(st.st_mode) || !isWritable(st))
        return -1;
    if (unlinkat(at.dirFd, at.last, 0) != 0)
        return -1;
    noteName(at.dirFd, at.last, false);
    return 0;
}


int dosAttributes(const char* name, int action, uint16_t attributes)
{
    if (action == 0) {
        /* A directory the walk keeps stands there as walked. */
        int directoryMode = keptDirectoryMode(name);
        if (directoryMode >= 0)
            return 0x10 | ((directoryMode & (S_IWUSR | S_IWGRP | S_IWOTH)) ? 0 : 0x01);
        HostName at;
        struct stat st;
        if (at.resolve(name, &st) != 0)
            return -1;
        int word = 0;
        if (S_ISDIR(st.st_mode))
            word |= 0x10;
        if (!S_ISLNK(st.st_mode) && !isWritable(st))
            word |= 0x01;
        return word;
    }
    /* The output just written has the mode it was made with. */
    bool same = isRecent(name) && modeWithAttributes(recent.mode, attributes) == recent.mode;
    forgetRecent();
    if (same)
        return 0;
    HostName at;
    struct stat st;
    if (at.resolve(name, &st) != 0)
        return -1;
    if (S_ISDIR(st.st_mode))
        return 0;  /* DOS ignores read-only on directories */
    if (!S_ISREG(st.st_mode))
        return -1;
    mode_t mode = modeWithAttributes(st.st_mode & 07777, attributes);
    if (mode == (st.st_mode & 07777))
        return 0;
    int fd = openWithRoom(at.dirFd, at.last, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat opened;
    int rc = -1;
    if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)) {
        /* fchmod does not take an O_PATH descriptor; its /proc name reaches
         * exactly this file. */
        char proc[64];
        snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
        rc = chmod(proc, mode);
    }
    close(fd);
    nameGeneration++;  /* the mode resolved is no longer */
    return rc == 0 ? 0 : -1;
}

/* A test hook: how many long-name calls were made (host.h). */
unsigned long longNameCalls;

int lfnVolumeInfo(const char*, uint16_t* flags)
{
    /* Long names when the file system of the current directory allows them
     * (-1 without an error: no limit at all). */
    longNameCalls++;
    errno = 0;
    long max = pathconf(".", _PC_NAME_MAX);
    *flags = max >= 255 || (max < 0 && errno == 0) ? 0x4000 : 0;
    return 0;
}

int lfnShortPath(const char* name, char* buf, unsigned size)
{
    /* The host keeps no short aliases: a name is its own short name, and
     * the open that follows finds out whether it is there. */
    longNameCalls++;
    size_t n = strlen(name);
    if (n >= size)
        return -1;
    memcpy(buf, name, n + 1);
    return (int)n;
}

int lfnCreate(const char* name)
{
    /* The open that follows creates the file, without a name or under a
     * temporary one: an empty file under the real name would outlast a
     * kill. So this only refuses a name that is never created; the open
     * checks everything else. */
    longNameCalls++;
    const char* last = name;
    for (const char* p = name; *p; p++)
        if (*p == '/' || *p == '\\')
            last = p + 1;
    return hasControlBytes(last) ? -1 : 0;
}

int lfnMakeDirectory(const char* name)
{
    longNameCalls++;
    return dosMakeDirectory(name);
}

int lfnDeleteFile(const char* name)
{
    longNameCalls++;
    return dosDeleteFile(name);
}

int lfnAttributes(const char* name, int action, uint16_t attributes)
{
    longNameCalls++;
    return dosAttributes(name, action, attributes);
}

int streamIsDevice(FILE* stream)
{
    if (stream && ((output.open && stream == outputStream()) || stream == dateHandle()))
        return 0;  /* made here as a regular file */
    struct stat st;
    return fstat(fileno(stream), &st) == 0 && S_ISCHR(st.st_mode);
}

int sameFile(const char* name, const char* other)
{
    /* other is the module's own file, whose identity is known. A file of
     * one name is no other name's: that spares a lookup for every entry
     * (an output open checks the identity again). */
    if (strcmp(other, ownFileName) == 0 && !ownFileMayHaveOtherNames()) {
        const char* a = name;
        for (const char* p = name; *p; p++)
            if (*p == '/' || *p == '\\')
                a = p + 1;
        const char* b = programNameOf(ownFileName);
        bool equal = strlen(a) == strlen(b);
        for (size_t i = 0; equal && a[i]; i++)
            equal = foldLetter(a[i]) == foldLetter(b[i]);
        if (!equal)
            return 0;
    }
    struct stat sa;
    HostName at;
    if (at.resolve(name, &sa) != 0)
        return 0;
    if (strcmp(other, ownFileName) == 0)
        return isOwnFile(sa);
    struct stat sb;
    HostName there;
    if (there.walk(other) != 0 || there.find(&sb) != 0)
        return 0;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
