/* Host stand-ins for the DOS file services. Names behave as on DOS and
 * Windows 95 in both forms: backslash or slash separates directories, and
 * existing names match ignoring ASCII case; new names are created as given.
 * The classic and the long-name calls have the same effect here. */
#include "platform/platform.h"
#include "platform/host/host.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

char pendingOutputPath[PATH_MAX];

enum { DOS_NAME_LIMIT = 260 };

/* Replaces the last component of out (from index start) by the name of an
 * existing entry of its directory that matches it ignoring case. */
static void matchComponent(char* out, size_t start)
{
    struct stat st;
    if (lstat(out, &st) == 0)
        return;  /* exact match */
    if (start == 0) {
        matchNameIgnoringCase(".", out);
    } else if (start == 1) {
        matchNameIgnoringCase("/", out + 1);
    } else {
        char saved = out[start - 1];
        out[start - 1] = 0;
        matchNameIgnoringCase(out, out + start);
        out[start - 1] = saved;
    }
}

int resolveHostPath(const char* dosName, char* out, size_t size)
{
    size_t n = strlen(dosName);
    if (n >= DOS_NAME_LIMIT || n >= size || n == 0)
        return -1;
    for (size_t i = 0; i <= n; i++)
        out[i] = dosName[i] == '\\' ? '/' : dosName[i];

    /* Walk the components, matching each against its directory. */
    size_t i = 0;
    while (i < n) {
        while (i < n && out[i] == '/')
            i++;
        size_t start = i;
        while (i < n && out[i] != '/')
            i++;
        if (i == start)
            break;
        char keep = out[i];
        out[i] = 0;
        bool dots = strcmp(out + start, ".") == 0 || strcmp(out + start, "..") == 0;
        if (!dots)
            matchComponent(out, start);
        out[i] = keep;
    }
    return 0;
}

/* The open flags of a standard stream mode; -1 for a mode without r, w or a. */
static int openFlags(const char* mode)
{
    bool update = strchr(mode, '+') != nullptr;
    switch (mode[0]) {
    case 'r':
        return update ? O_RDWR : O_RDONLY;
    case 'w':
        return (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
    case 'a':
        return (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    default:
        return -1;
    }
}

static FILE* pendingOutputStream;

/* The read-only attribute of the stand-in: no write bit at all. */
static bool isWritable(const struct stat& st)
{
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

FILE* dosOpen(const char* name, const char* mode)
{
    char path[PATH_MAX];
    int flags = openFlags(mode);
    if (flags < 0 || resolveHostPath(name, path, sizeof path) != 0)
        return nullptr;
    /* A read-only file is not opened for writing, not even for root. */
    struct stat st;
    if ((flags & O_ACCMODE) != O_RDONLY && stat(path, &st) == 0 && S_ISREG(st.st_mode) &&
        !isWritable(st))
        return nullptr;
    /* Opened without blocking so that a FIFO or a device is seen for what it
     * is before anything waits on it; DOS opens no directory, FIFO or device
     * as a file. */
    int fd = open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        return nullptr;
    }
    FILE* f = fdopen(fd, mode);
    if (!f) {
        close(fd);
        return nullptr;
    }
    if (flags & O_CREAT) {
        memcpy(pendingOutputPath, path, strlen(path) + 1);
        pendingOutputStream = f;
    }
    return f;
}

int dosClose(FILE* stream)
{
    if (stream == pendingOutputStream) {
        pendingOutputPath[0] = 0;
        pendingOutputStream = nullptr;
    }
    return fclose(stream) == 0 ? 0 : -1;
}

int dosMakeDirectory(const char* name)
{
    char path[PATH_MAX];
    if (resolveHostPath(name, path, sizeof path) != 0)
        return -1;
    return mkdir(path, 0777) == 0 ? 0 : -1;
}

int dosDeleteFile(const char* name)
{
    char path[PATH_MAX];
    struct stat st;
    /* Files only, and not a read-only one (DOS answers access denied). */
    if (resolveHostPath(name, path, sizeof path) != 0 || lstat(path, &st) != 0 ||
        S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && !isWritable(st)))
        return -1;
    return unlink(path) == 0 ? 0 : -1;
}

int dosAttributes(const char* name, int action, uint16_t attributes)
{
    char path[PATH_MAX];
    struct stat st;
    if (resolveHostPath(name, path, sizeof path) != 0 || stat(path, &st) != 0)
        return -1;
    if (action == 0) {
        int word = 0;
        if (S_ISDIR(st.st_mode))
            word |= 0x10;
        if (!isWritable(st))
            word |= 0x01;
        return word;
    }
    if (S_ISDIR(st.st_mode))
        return 0;  /* DOS ignores read-only on directories */
    mode_t mode = st.st_mode & 07777;
    if (attributes & 0x01)
        mode &= ~(mode_t)(S_IWUSR | S_IWGRP | S_IWOTH);
    else if (!isWritable(st))
        mode |= S_IWUSR;
    return chmod(path, mode) == 0 ? 0 : -1;
}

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
    longNameCalls++;
    char path[PATH_MAX];
    struct stat st;
    if (resolveHostPath(name, path, sizeof path) != 0 || stat(path, &st) != 0)
        return -1;
    size_t n = strlen(path);
    if (n >= size)
        return -1;
    memcpy(buf, path, n + 1);
    return (int)n;
}

int lfnCreate(const char* name)
{
    longNameCalls++;
    char path[PATH_MAX];
    if (resolveHostPath(name, path, sizeof path) != 0)
        return -1;
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    close(fd);
    return 0;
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
    struct stat st;
    return fstat(fileno(stream), &st) == 0 && S_ISCHR(st.st_mode);
}

int sameFile(const char* name, const char* other)
{
    char a[PATH_MAX], b[PATH_MAX];
    struct stat sa, sb;
    if (resolveHostPath(name, a, sizeof a) != 0 || resolveHostPath(other, b, sizeof b) != 0 ||
        stat(a, &sa) != 0 || stat(b, &sb) != 0)
        return 0;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
