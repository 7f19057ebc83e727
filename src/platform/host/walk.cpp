/* The no-follow walk: a DOS name becomes a directory descriptor and a last
 * component, reached one component at a time with openat and O_NOFOLLOW,
 * so that no link on the way is ever followed; a link where a directory is
 * needed ends the walk. Each component matches an existing entry ignoring
 * ASCII case (the exact name first); what does not exist is kept as given.
 * The walk starts from the longest directory part that directories.cpp
 * keeps, and offers it each directory it opens. */
#include "platform/host/host.h"
#include "platform/host/cp437.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/* dosName as the host names it (its characters in UTF-8, cp437.h), with
 * "/" for "\" and without trailing separators ("sub/" names sub) into
 * path; its length, or 0 when it is empty or too long. */
size_t normalized(const char* dosName, char* path)
{
    int converted = dosNameToHost(dosName, path, FS_NAME_SIZE);
    if (converted <= 0)
        return 0;
    size_t n = (size_t)converted;
    for (size_t i = 0; i < n; i++)
        if (path[i] == '\\')
            path[i] = '/';
    while (n > 1 && path[n - 1] == '/')
        path[--n] = 0;
    return n;
}

/* Opens the directory component name (length n) below dirFd without
 * following a link, matching it ignoring case when it is not there as
 * given. -1 when it is no directory or absent. */
int openDirectoryComponent(int dirFd, const char* name, size_t n)
{
    char component[FS_NAME_SIZE];
    memcpy(component, name, n);
    component[n] = 0;
    int fd = openWithRoom(dirFd, component, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT)
        return fd;
    if (strcmp(component, ".") == 0 || strcmp(component, "..") == 0)
        return -1;
    if (matchName(dirFd, component) != 1)
        return -1;
    return openWithRoom(dirFd, component, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

/* The last name resolved, as resolve found it, while nothing changed. */
struct Resolved {
    bool valid = false;
    unsigned long generation = 0;
    char dosName[FS_NAME_SIZE];
    int dirFd = -1;
    bool ownsDirFd = false;
    bool byQuery = false;      // the last call that resolved was a query
    char last[FS_NAME_SIZE];
    int answer = 0;
    int error = 0;
    struct stat st;
};
Resolved resolved;

void forgetResolved()
{
    if (resolved.ownsDirFd && resolved.dirFd >= 0)
        close(resolved.dirFd);
    resolved.valid = false;
    resolved.dirFd = -1;
    resolved.ownsDirFd = false;
}

} // namespace

bool hasControlBytes(const char* name)
{
    for (const unsigned char* p = (const unsigned char*)name; *p; p++)
        if (*p < 0x20 || *p == 0x7F)
            return true;
    return false;
}

int HostName::walk(const char* dosName)
{
    dirFd = -1;
    ownsDirFd = false;
    last[0] = 0;
    char path[FS_NAME_SIZE];
    size_t n = normalized(dosName, path);
    if (n == 0)
        return -1;

    /* The last component, and the directory part before it. */
    size_t slash = n;
    while (slash > 0 && path[slash - 1] != '/')
        slash--;
    size_t lastLength = n - slash;
    if (lastLength == 0) {
        memcpy(last, ".", 2);  /* the root itself */
    } else {
        memcpy(last, path + slash, lastLength + 1);
    }
    size_t dirLength = slash;
    while (dirLength > 1 && path[dirLength - 1] == '/')
        dirLength--;
    if (dirLength == 0) {
        dirFd = AT_FDCWD;  /* a name of the current directory */
        return 0;
    }
    bool absolute = path[0] == '/';
    if (!directoriesCurrent(!absolute))
        return -1;

    /* The longest directory part already kept, then one component at a time. */
    size_t start = 0;
    int fd = absolute ? -1 : AT_FDCWD;
    bool owned = false;
    for (size_t cut = dirLength; cut > 0;) {
        int k = keptDirectory(path, cut);
        if (k >= 0) {
            fd = k;
            start = cut;
            break;
        }
        while (cut > 0 && path[cut - 1] != '/')
            cut--;
        while (cut > 1 && path[cut - 1] == '/')
            cut--;
        if (cut == 1 && absolute)
            break;
    }
    if (start == 0 && absolute) {
        fd = keptDirectory("/", 1);
        if (fd < 0) {
            fd = openWithRoom(AT_FDCWD, "/", O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0)
                return -1;
            owned = !keepDirectory("/", 1, fd);
        }
        start = 1;
        if (dirLength == 1) {
            dirFd = fd;
            ownsDirFd = owned;
            return 0;
        }
    }

    size_t i = start;
    while (i < dirLength) {
        while (i < dirLength && path[i] == '/')
            i++;
        size_t begin = i;
        while (i < dirLength && path[i] != '/')
            i++;
        if (i == begin)
            break;
        int next = openDirectoryComponent(fd, path + begin, i - begin);
        if (owned)
            close(fd);
        if (next < 0)
            return -1;
        fd = next;
        owned = !keepDirectory(path, i, fd);
    }
    dirFd = fd;
    ownsDirFd = owned;
    return 0;
}

int HostName::find(struct stat* st, bool matchCase, bool retried)
{
    bool dots = strcmp(last, ".") == 0 || strcmp(last, "..") == 0;
    if (!matchCase || dots)
        return fstatat(dirFd, last, st, AT_SYMLINK_NOFOLLOW);
    /* The kept names answer first: a name that nothing equals ignoring case
     * is absent without a look at the disk. */
    char listed[sizeof last];
    memcpy(listed, last, strlen(last) + 1);
    int match = matchName(dirFd, listed);
    if (match == 0) {
        errno = ENOENT;
        return -1;
    }
    /* The exact name first: it may stand beside the one listed. */
    if (fstatat(dirFd, last, st, AT_SYMLINK_NOFOLLOW) == 0)
        return 0;
    if (errno != ENOENT || match != 1 || strcmp(listed, last) == 0)
        return -1;
    if (fstatat(dirFd, listed, st, AT_SYMLINK_NOFOLLOW) == 0) {
        memcpy(last, listed, strlen(listed) + 1);
        return 0;
    }
    if (errno != ENOENT || retried)
        return -1;
    /* The name listed went away unseen (no change queue, and within one
     * tick of the change time): the names are read again, once. */
    noteName(dirFd, listed, false);
    return find(st, matchCase, true);
}

int HostName::resolve(const char* dosName, struct stat* st, bool forOpen)
{
    release();
    /* An open for writing right after a query of its name (the
     * file-system layer asks whether a file exists just before it opens
     * it) takes the query's answer as it is; every other call looks. */
    bool byQuery = resolved.byQuery;
    resolved.byQuery = !forOpen;
    if (forOpen && byQuery && resolved.valid && resolved.generation == nameGeneration &&
        strcmp(resolved.dosName, dosName) == 0) {
        dirFd = resolved.dirFd;
        memcpy(last, resolved.last, sizeof last);
        *st = resolved.st;
        errno = resolved.error;
        return resolved.answer;
    }
    forgetResolved();
    /* A walk that fails is remembered too: the directories on the way
     * that it kept stand as it saw them (keptDirectoryMode). */
    int answer = walk(dosName) == 0 ? find(st) : (errno = ENOENT, -1);
    int error = errno;
    if (strlen(dosName) < sizeof resolved.dosName) {
        resolved.valid = true;
        resolved.generation = nameGeneration;
        strcpy(resolved.dosName, dosName);
        resolved.dirFd = dirFd;
        resolved.ownsDirFd = ownsDirFd;
        ownsDirFd = false;  /* the record's now */
        memcpy(resolved.last, last, sizeof last);
        resolved.answer = answer;
        resolved.error = error;
        resolved.st = *st;
    }
    errno = error;
    return answer;
}

void HostName::release()
{
    if (ownsDirFd && dirFd >= 0)
        close(dirFd);
    dirFd = -1;
    ownsDirFd = false;
}

bool HostName::keep()
{
    if (resolved.valid && resolved.dirFd == dirFd && resolved.ownsDirFd) {
        resolved.ownsDirFd = false;
        resolved.valid = false;
        return true;
    }
    bool owned = ownsDirFd;
    ownsDirFd = false;
    return owned;
}

int keptDirectoryMode(const char* dosName)
{
    /* Only a directory on the way to the name resolved last, which the
     * walk has just confirmed (a relative key means nothing after the
     * current directory changed, and only the walk looks at it). */
    if (!resolved.valid || resolved.generation != nameGeneration)
        return -1;
    char path[FS_NAME_SIZE], of[FS_NAME_SIZE];
    size_t n = normalized(dosName, path);
    size_t m = normalized(resolved.dosName, of);
    if (n == 0 || n >= m || memcmp(path, of, n) != 0 || of[n] != '/')
        return -1;
    return keptDirectoryModeOf(path, n);
}
