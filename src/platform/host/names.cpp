/* Names of host directories matched ignoring ASCII case. A name that is not
 * there as given would cost a scan of its directory at every lookup, and one
 * extraction asks for each new name several times; so the names of the last
 * few directories scanned are kept, and inotify reports every name created,
 * deleted or moved in them, by this process or another, before the next
 * lookup. A directory whose times move without any event to explain them
 * (a network file system changed from elsewhere) is scanned again. Without
 * inotify every lookup scans. */
#include "platform/host/host.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 0x20) : c; }

size_t foldedHash(const char* s)
{
    size_t h = 14695981039346656037ull;  // FNV-1a
    for (; *s; s++)
        h = (h ^ (unsigned char)upper(*s)) * 1099511628211ull;
    return h;
}

bool sameFolded(const char* a, const char* b)
{
    while (*a && upper(*a) == upper(*b))
        a++, b++;
    return *a == 0 && *b == 0;
}

/* A set of names, one per folded name (the first added): the names one after
 * the other, each ended by a zero, in text; slots is an open-addressing table
 * of their offsets plus one (0 marks a free slot), at most half full, placed
 * by the folded hash. No libstdc++ at run time, and a few bytes a name. */
struct NameSet {
    char* text = nullptr;
    size_t used = 0, room = 0;
    uint32_t* slots = nullptr;
    size_t slotCount = 0;  // a power of two, or 0
    size_t count = 0;
};

const char* findName(const NameSet& s, const char* name)
{
    if (s.slotCount == 0)
        return nullptr;
    for (size_t i = foldedHash(name) & (s.slotCount - 1);; i = (i + 1) & (s.slotCount - 1)) {
        if (s.slots[i] == 0)
            return nullptr;
        const char* stored = s.text + s.slots[i] - 1;
        if (sameFolded(stored, name))
            return stored;
    }
}

void placeName(NameSet& s, uint32_t slot)
{
    size_t i = foldedHash(s.text + slot - 1) & (s.slotCount - 1);
    while (s.slots[i] != 0)
        i = (i + 1) & (s.slotCount - 1);
    s.slots[i] = slot;
}

/* False when memory runs out. */
bool addName(NameSet& s, const char* name)
{
    if (findName(s, name))
        return true;
    size_t n = strlen(name) + 1;
    if (s.used + n > UINT32_MAX - 1)
        return false;
    if (s.used + n > s.room) {
        size_t room = s.room * 2 > s.used + n ? s.room * 2 : s.used + n + 4096;
        char* text = (char*)realloc(s.text, room);
        if (!text)
            return false;
        s.text = text;
        s.room = room;
    }
    if (2 * (s.count + 1) > s.slotCount) {
        size_t slotCount = s.slotCount ? s.slotCount * 2 : 64;
        uint32_t* slots = (uint32_t*)calloc(slotCount, sizeof *slots);
        if (!slots)
            return false;
        uint32_t* old = s.slots;
        size_t oldCount = s.slotCount;
        s.slots = slots;
        s.slotCount = slotCount;
        for (size_t i = 0; i < oldCount; i++)
            if (old[i])
                placeName(s, old[i]);
        free(old);
    }
    memcpy(s.text + s.used, name, n);
    placeName(s, (uint32_t)(s.used + 1));
    s.used += n;
    s.count++;
    return true;
}

void clearNames(NameSet& s)
{
    if (s.slots)
        memset(s.slots, 0, s.slotCount * sizeof *s.slots);
    s.used = 0;
    s.count = 0;
}

bool sameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

/* One directory's names, one per folded name: the first that the scan read
 * (or, for names made later, the first made). */
struct Directory {
    bool valid = false;        // names hold the directory as events left it
    dev_t device = 0;          // which directory (a path may change meaning)
    ino_t inode = 0;
    int watch = -1;            // inotify watch descriptor, -1 for none
    timespec modified = {};    // the directory's times when last checked
    timespec changed = {};
    bool notified = false;     // an event came since the times were taken
    unsigned long lastUse = 0;
    NameSet names;
};

enum { CACHED_DIRECTORIES = 4 };  // a target, its parent and a little more
Directory cache[CACHED_DIRECTORIES];
unsigned long uses;
int notifyFd = -2;                 // -2 before the first lookup, -1 without inotify

const uint32_t WATCHED = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;

void forget(Directory& d)
{
    d.valid = false;
    clearNames(d.names);
}

/* Applies every pending event to the names it concerns. */
void applyEvents()
{
    alignas(inotify_event) char buf[16384];
    ssize_t n;
    while ((n = read(notifyFd, buf, sizeof buf)) > 0) {
        for (ssize_t at = 0; at + (ssize_t)sizeof(inotify_event) <= n;) {
            const inotify_event* e = (const inotify_event*)(buf + at);
            at += sizeof(inotify_event) + e->len;
            if (e->mask & IN_Q_OVERFLOW) {
                for (Directory& d : cache)
                    forget(d);
                continue;
            }
            for (Directory& d : cache) {
                if (d.watch != e->wd)
                    continue;
                if (e->mask & IN_IGNORED) {
                    d.watch = -1;  /* removed, or the directory is gone */
                    forget(d);
                    continue;
                }
                d.notified = true;
                /* This process's temporary output file comes and goes
                 * with its entry and is never looked up. */
                if (e->len > 0 && isOwnTemporaryName(e->name))
                    continue;
                if (e->mask & (IN_CREATE | IN_MOVED_TO)) {
                    if (!addName(d.names, e->name))
                        forget(d);
                } else if (e->mask & (IN_DELETE | IN_MOVED_FROM)) {
                    /* A name that differs from it only in case may stand
                     * in for it: the directory is read again. */
                    const char* stored = findName(d.names, e->name);
                    if (stored && strcmp(stored, e->name) == 0)
                        forget(d);
                }
            }
        }
    }
}

/* Reads the names of the directory dirFd into d, which st describes;
 * false when it cannot be read as that directory. */
bool scan(Directory& d, int dirFd, const struct stat& st)
{
    forget(d);
    if (d.watch >= 0 && (d.device != st.st_dev || d.inode != st.st_ino)) {
        inotify_rm_watch(notifyFd, d.watch);
        d.watch = -1;
    }
    d.device = st.st_dev;
    d.inode = st.st_ino;
    char proc[64];
    if (dirFd == AT_FDCWD)
        snprintf(proc, sizeof proc, ".");
    else
        snprintf(proc, sizeof proc, "/proc/self/fd/%d", dirFd);
    /* Watched before the scan, so that nothing made meanwhile goes unseen. */
    if (notifyFd >= 0)
        d.watch = inotify_add_watch(notifyFd, proc, WATCHED);
    int fd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return false;
    }
    struct stat opened;
    if (fstat(dirfd(dir), &opened) != 0 || opened.st_dev != st.st_dev ||
        opened.st_ino != st.st_ino) {
        closedir(dir);
        return false;
    }
    bool complete = true;
    for (dirent* e; complete && (e = readdir(dir)) != nullptr;)
        complete = addName(d.names, e->d_name);
    closedir(dir);
    if (!complete)
        return false;
    d.modified = st.st_mtim;
    d.changed = st.st_ctim;
    d.notified = false;
    d.valid = true;
    return true;
}

} // namespace

int matchNameIgnoringCaseAt(int dirFd, char* name)
{
    if (notifyFd == -2)
        notifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    struct stat st;
    if (fstatat(dirFd, "", &st, AT_EMPTY_PATH) != 0 || !S_ISDIR(st.st_mode))
        return -1;
    if (notifyFd >= 0)
        applyEvents();

    Directory* d = nullptr;
    for (Directory& c : cache)
        if (c.watch >= 0 && c.device == st.st_dev && c.inode == st.st_ino)
            d = &c;
    if (d && d->valid && !d->notified &&
        (!sameTime(d->modified, st.st_mtim) || !sameTime(d->changed, st.st_ctim)))
        forget(*d);
    if (!d) {
        d = &cache[0];
        for (Directory& c : cache)
            if (c.lastUse < d->lastUse)
                d = &c;
        forget(*d);  /* it held another directory's names */
    }
    d->lastUse = ++uses;
    if (d->valid) {
        d->modified = st.st_mtim;
        d->changed = st.st_ctim;
        d->notified = false;
    } else if (!scan(*d, dirFd, st)) {
        forget(*d);
        return -1;
    }

    const char* stored = findName(d->names, name);
    if (stored)
        memcpy(name, stored, strlen(stored));  /* the same length */
    if (d->watch < 0)
        forget(*d);  /* nothing would tell of changes */
    return stored ? 1 : 0;
}
