/* What the host knows of directories, in one place: the descriptors of the
 * directories walked (keyed by the directory part of a name as given), the
 * names each holds (matched ignoring ASCII case), one change queue and the
 * one rule that says when what is kept is stale.
 *
 * A directory is known by its device and inode, and by as many keys as
 * names walked to it. With a watch on the change queue (inotify), what is
 * kept of it holds until the queue says otherwise: a name made, removed or
 * moved updates its names; a directory moved or removed, it or one beside
 * it, drops every key (a path may no longer reach what it reached), though
 * the names of each directory stay as they are. The current directory is
 * watched too, from before the first folder below it is opened, so that a
 * folder moved out of it is seen as one moved out of a kept one is. Without
 * a watch (no inotify, or its watch limit reached) no key is kept, and its
 * names hold while its change time, device and inode are as they were when
 * last seen, or as a change of this process's own left them.
 *
 * The host keeps five things between calls; each holds while this rule
 * says so, and nothing else invalidates them:
 *   1. kept descriptors, by key (here): dropped, all of them, when the
 *      queue tells of a directory moved or removed (a kept one, one in a
 *      kept one, or one in the current directory), of its own overflow, or
 *      when the current directory is another (relative keys only);
 *   2. the names of each directory, by identity (here): updated by the
 *      queue's events; read again after a removal of a name they list, an
 *      overflow, or, without a watch, a change time, birth time or
 *      identity other than the one last seen;
 *   3. the last name resolved (walk.cpp), taken as it is only by an open
 *      for writing right after a query of the same name: it holds while
 *      nameGeneration stands, which moves on with every event read, every
 *      change of this process's own (noteName, a mode set), every kept
 *      descriptor given back, a new current directory, and every call
 *      without a queue;
 *   4. the directory matchName answered from last, and the current
 *      directory's (here): shortcuts to 2, forgotten with their key or
 *      their slot, and with the current directory;
 *   5. the output placed last (files.cpp): its folder and name, for the
 *      date and attributes that follow at once; forgotten at the next call
 *      that changes anything by name. */
#include "platform/host/host.h"
#include "platform/host/names.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

/* Enough for the folders a nested extraction works in, and their parents. */
enum { DIRECTORIES = 256 };

struct Directory {
    bool used = false;
    char key[FS_NAME_SIZE];    // the directory part as given, "/" separated
    size_t keyLength = 0;      // 0: known by identity only
    int fd = -1;               // O_PATH descriptor, while keyed
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    timespec born = {};        // without a watch: its birth time, when known
    int watch = -1;            // watch descriptor, -1 for none
    timespec changed = {};     // without a watch: the change time last seen
    bool ownChange = false;    // without a watch: a change of ours came since
    bool namesValid = false;
    NameSet names;
    unsigned long lastUse = 0;
};

Directory table[DIRECTORIES];
unsigned long uses;
int queue = -2;                // -2 before the first use, -1 without one
dev_t cwdDevice;               // the current directory relative keys were walked from
ino_t cwdInode;
bool cwdKnown;
int cwdWatch = -1;             // its watch: tells of a folder moved out of it
unsigned long cwdChanges = 1;  // chdir and fchdir count here (below)
unsigned long cwdChangesSeen;  // as many as relative keys have seen
Directory* cwdDirectory;       // the current directory's, while cwdNamesChanges holds
unsigned long cwdNamesChanges;
int pinnedFd = -1;             // the output's folder: not closed while pinned
bool pinnedDropped;            // its key was dropped: closed at unpin
Directory* lastLookup;         // the directory matchName answered from last
int lastLookupFd = -2;

const uint32_t WATCHED = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                         IN_MOVE_SELF | IN_ONLYDIR;

int changeQueue()
{
    if (queue == -2)
        queue = openChangeQueue();
    return queue;
}

void closeKeyed(Directory& d)
{
    if (d.fd >= 0) {
        nameGeneration++;  /* a name resolved through it is resolved again */
        if (d.fd == pinnedFd)
            pinnedDropped = true;
        else
            close(d.fd);
    }
    d.fd = -1;
    d.keyLength = 0;
}

bool watchShared(const Directory& d)
{
    if (d.watch == cwdWatch)
        return true;
    for (const Directory& o : table)
        if (&o != &d && o.used && o.watch == d.watch)
            return true;
    return false;
}

void release(Directory& d)
{
    closeKeyed(d);
    if (d.watch >= 0 && !watchShared(d))
        inotify_rm_watch(queue, d.watch);
    d.watch = -1;
    d.used = false;
    d.namesValid = false;
    clearNames(d.names);
    if (lastLookup == &d)
        lastLookup = nullptr;
    if (cwdDirectory == &d)
        cwdDirectory = nullptr;
}

void dropKeys()
{
    for (Directory& d : table)
        closeKeyed(d);  /* each moves nameGeneration on */
    lastLookupFd = -2;
}

/* The least used slot, emptied (its name buffers are kept). */
Directory& freeSlot()
{
    Directory* victim = nullptr;
    for (Directory& d : table) {
        if (!d.used)
            return d;
        if ((!victim || d.lastUse < victim->lastUse) && (d.fd < 0 || d.fd != pinnedFd))
            victim = &d;
    }
    release(*victim);
    return *victim;
}

/* A watch on the directory dirFd, or -1 (no queue, or no watch left). */
int watchOf(int dirFd)
{
    if (changeQueue() < 0)
        return -1;
    char proc[64];
    if (dirFd == AT_FDCWD)
        snprintf(proc, sizeof proc, ".");
    else
        snprintf(proc, sizeof proc, "/proc/self/fd/%d", dirFd);
    return inotify_add_watch(queue, proc, WATCHED);
}

Directory* byIdentity(dev_t device, ino_t inode)
{
    for (Directory& d : table)
        if (d.used && d.device == device && d.inode == inode)
            return &d;
    return nullptr;
}

Directory& newDirectory(int dirFd, const struct stat& st)
{
    Directory& d = freeSlot();
    d.used = true;
    d.device = st.st_dev;
    d.inode = st.st_ino;
    d.mode = st.st_mode;
    d.watch = watchOf(dirFd);
    d.changed = st.st_ctim;
    d.born = {};
    d.ownChange = false;
    d.namesValid = false;
    return d;
}

bool sameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

void applyEvent(const inotify_event* e, bool* keysStale)
{
    if (e->mask & IN_Q_OVERFLOW) {
        *keysStale = true;
        for (Directory& d : table)
            d.namesValid = false;
        return;
    }
    if (e->wd == cwdWatch && cwdWatch >= 0) {
        /* A folder moved or removed below the current directory: a
         * relative key may no longer reach what it reached. */
        if ((e->mask & IN_ISDIR) && (e->mask & (IN_DELETE | IN_MOVED_FROM)))
            *keysStale = true;
        if (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF))
            *keysStale = true;
        if (e->mask & IN_IGNORED) {
            cwdWatch = -1;
            cwdKnown = false;
        }
    }
    for (Directory& d : table) {
        if (!d.used || d.watch != e->wd)
            continue;
        if (e->mask & IN_IGNORED) {
            d.watch = -1;  /* removed, or the directory is gone */
            release(d);
            *keysStale = true;
            continue;
        }
        if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
            *keysStale = true;
            continue;
        }
        if ((e->mask & IN_ISDIR) && (e->mask & (IN_DELETE | IN_MOVED_FROM)))
            *keysStale = true;
        /* This process's temporary output file comes and goes with its
         * entry and is never looked up. */
        if (!d.namesValid || e->len == 0 || isOwnTemporaryName(e->name))
            continue;
        if (e->mask & (IN_CREATE | IN_MOVED_TO)) {
            d.namesValid = addName(d.names, e->name);
        } else if (e->mask & (IN_DELETE | IN_MOVED_FROM)) {
            /* A name that differs from it only in case may stand in for
             * it: the directory is read again. */
            const char* stored = findName(d.names, e->name);
            if (stored && strcmp(stored, e->name) == 0)
                d.namesValid = false;
        }
    }
}

/* Reads what the queue holds: once when it answers less than a full
 * buffer, which leaves it empty. */
void pumpEvents()
{
    if (changeQueue() < 0)
        return;
    alignas(inotify_event) char buf[16384];
    bool keysStale = false, any = false;
    for (;;) {
        ssize_t n = read(queue, buf, sizeof buf);
        if (n <= 0)
            break;
        any = true;
        for (ssize_t at = 0; at + (ssize_t)sizeof(inotify_event) <= n;) {
            const inotify_event* e = (const inotify_event*)(buf + at);
            at += sizeof(inotify_event) + e->len;
            applyEvent(e, &keysStale);
        }
        if ((size_t)n < sizeof buf - sizeof(inotify_event) - NAME_MAX - 1)
            break;
    }
    if (any)
        nameGeneration++;
    if (keysStale)
        dropKeys();
}

/* Relative keys mean something else in another current directory, which
 * only a chdir or fchdir of this process makes. */
bool cwdUnchanged()
{
    if (cwdKnown && cwdChangesSeen == cwdChanges)
        return true;
    cwdChangesSeen = cwdChanges;
    struct stat st;
    if (stat(".", &st) != 0) {
        cwdKnown = false;
        return false;
    }
    if (cwdKnown && st.st_dev == cwdDevice && st.st_ino == cwdInode)
        return true;
    for (Directory& d : table)
        if (d.keyLength > 0 && d.key[0] != '/')
            closeKeyed(d);
    lastLookupFd = -2;
    nameGeneration++;
    /* The current directory is watched as the kept ones are, from before
     * the first folder below it is opened: a folder moved out of it
     * between that open and the folder's own watch is seen. */
    int oldWatch = cwdWatch;
    cwdWatch = watchOf(AT_FDCWD);
    if (oldWatch >= 0 && oldWatch != cwdWatch) {
        bool shared = false;
        for (const Directory& d : table)
            shared = shared || (d.used && d.watch == oldWatch);
        if (!shared)
            inotify_rm_watch(queue, oldWatch);
    }
    cwdDevice = st.st_dev;
    cwdInode = st.st_ino;
    cwdKnown = true;
    return true;
}

/* How many directory descriptors are kept at most: about half of what
 * the descriptor limit leaves beside the few a run holds (standard
 * streams, the archive, the queue, the output and its folder, a walk). */
int keptLimit()
{
    static int limit = -1;
    if (limit < 0) {
        struct rlimit rl;
        long soft = getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY ? (long)rl.rlim_cur : 1L << 20;
        long n = (soft - 10) / 2;
        limit = n < 0 ? 0 : n > DIRECTORIES ? DIRECTORIES : (int)n;
    }
    return limit;
}

int keptCount()
{
    int n = 0;
    for (const Directory& d : table)
        n += d.fd >= 0;
    return n;
}

/* Gives back the descriptor of the least used directory kept, other than
 * except and the pinned one; false when there is none. */
bool giveBackOne(int except)
{
    Directory* victim = nullptr;
    for (Directory& d : table)
        if (d.fd >= 0 && d.fd != except && d.fd != pinnedFd && (!victim || d.lastUse < victim->lastUse))
            victim = &d;
    if (!victim)
        return false;
    closeKeyed(*victim);
    if (lastLookup == victim)
        lastLookupFd = -2;
    return true;
}

Directory* byKey(const char* key, size_t length)
{
    for (Directory& d : table)
        if (d.keyLength == length && memcmp(d.key, key, length) == 0)
            return &d;
    return nullptr;
}

} // namespace

unsigned long nameGeneration;

int openWithRoom(int dirFd, const char* name, int flags, mode_t mode)
{
    for (;;) {
        int fd = openat(dirFd, name, flags, mode);
        if (fd >= 0 || (errno != EMFILE && errno != ENFILE))
            return fd;
        int error = errno;
        if (!giveBackOne(dirFd)) {
            errno = error;
            return -1;
        }
    }
}

bool directoriesCurrent(bool relative)
{
    if (changeQueue() < 0)
        nameGeneration++;  /* nothing tells of changes: no answer is reused */
    pumpEvents();
    return !relative || cwdUnchanged();
}

int keptDirectory(const char* key, size_t length)
{
    Directory* d = byKey(key, length);
    if (!d)
        return -1;
    d->lastUse = ++uses;
    return d->fd;
}

int keptDirectoryModeOf(const char* key, size_t length)
{
    Directory* d = byKey(key, length);
    return d ? (int)d->mode : -1;
}

bool keepDirectory(const char* key, size_t length, int fd)
{
    if (length == 0 || length >= FS_NAME_SIZE || changeQueue() < 0)
        return false;
    /* A relative key holds only while the current directory is watched. */
    if (key[0] != '/' && cwdWatch < 0)
        return false;
    while (keptCount() >= keptLimit())
        if (!giveBackOne(fd))
            return false;
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    Directory* d = byIdentity(st.st_dev, st.st_ino);
    if (d && d->keyLength > 0) {
        /* The same directory under another key: a slot of its own, which
         * shares the watch. */
        Directory& other = freeSlot();
        other.used = true;
        other.device = st.st_dev;
        other.inode = st.st_ino;
        other.watch = watchOf(fd);  /* inotify answers the same watch */
        other.namesValid = false;
        d = &other;
    } else if (!d) {
        d = &newDirectory(fd, st);
    }
    if (d->watch < 0) {
        release(*d);
        return false;
    }
    d->mode = st.st_mode;
    memcpy(d->key, key, length);
    d->keyLength = length;
    d->fd = fd;
    d->lastUse = ++uses;
    return true;
}

int matchName(int dirFd, char* name)
{
    Directory* d = nullptr;
    if (dirFd == lastLookupFd && lastLookup && lastLookup->fd == dirFd && lastLookup->watch >= 0)
        d = lastLookup;
    else if (dirFd != AT_FDCWD)
        for (Directory& k : table)
            if (k.fd == dirFd && k.keyLength > 0)
                d = &k;
    if (dirFd == AT_FDCWD) {
        pumpEvents();  /* no walk came first */
        if (cwdDirectory && cwdNamesChanges == cwdChanges && cwdDirectory->watch >= 0)
            d = cwdDirectory;
    }
    if (!d || d->watch < 0) {
        /* Its birth time too: a directory made in the place of a removed
         * one may get its inode, and within one tick its change time. */
        struct statx sx;
        if (statx(dirFd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO | STATX_CTIME | STATX_BTIME, &sx) != 0 ||
            !S_ISDIR(sx.stx_mode))
            return -1;
        struct stat st = {};
        st.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
        st.st_ino = sx.stx_ino;
        st.st_mode = sx.stx_mode;
        st.st_ctim = { sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec };
        timespec born = {};
        if (sx.stx_mask & STATX_BTIME)
            born = { sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec };
        d = byIdentity(st.st_dev, st.st_ino);
        if (d && d->watch < 0 && (!sameTime(d->born, born) || (!d->ownChange && !sameTime(d->changed, st.st_ctim))))
            d->namesValid = false;
        if (!d)
            d = &newDirectory(dirFd, st);
        if (d->watch < 0)
            d->born = born;
        d->changed = st.st_ctim;
        d->ownChange = false;
        if (dirFd == AT_FDCWD) {
            cwdDirectory = d;
            cwdNamesChanges = cwdChanges;
        }
    }
    d->lastUse = ++uses;
    lastLookup = d;
    lastLookupFd = dirFd;
    if (!d->namesValid) {
        d->namesValid = scanNames(d->names, dirFd, d->device, d->inode);
        if (!d->namesValid)
            return -1;
    }
    const char* stored = findName(d->names, name);
    if (stored)
        memcpy(name, stored, strlen(stored));  /* the same length */
    return stored ? 1 : 0;
}

void noteName(int dirFd, const char* name, bool made)
{
    nameGeneration++;
    Directory* d = dirFd == lastLookupFd ? lastLookup : nullptr;
    if (!d)
        for (Directory& k : table)
            if (dirFd != AT_FDCWD && k.fd == dirFd && k.keyLength > 0)
                d = &k;
    if (!d)
        return;  /* the change time tells: the next lookup reads it again */
    d->ownChange = true;
    if (!d->namesValid)
        return;
    if (made) {
        d->namesValid = addName(d->names, name);
    } else {
        const char* stored = findName(d->names, name);
        if (stored && strcmp(stored, name) == 0)
            d->namesValid = false;
    }
}

void pinDirectory(int fd)
{
    pinnedFd = fd;
    pinnedDropped = false;
}

void unpinDirectory(void)
{
    if (pinnedDropped && pinnedFd >= 0)
        close(pinnedFd);
    pinnedFd = -1;
    pinnedDropped = false;
}

bool pinnedDirectoryDropped(void)
{
    return pinnedDropped;
}

void forgetHostDirectories(void)
{
    forgetOwnFile();
    for (Directory& d : table)
        if (d.used)
            release(d);
    if (queue >= 0 && cwdWatch >= 0)
        inotify_rm_watch(queue, cwdWatch);
    cwdWatch = -1;
    if (queue >= 0) {
        /* The removals queue IN_IGNORED events: read them now. */
        alignas(inotify_event) char buf[4096];
        while (read(queue, buf, sizeof buf) > 0) {
        }
    }
    cwdKnown = false;
    cwdDirectory = nullptr;
    lastLookupFd = -2;
    nameGeneration++;
}

/* The current directory changes only by these calls, before
 * forgetHostDirectories, or between runs (each run looks at it once), so
 * that no walk has to look whether it changed. */
int hostChangeDirectory(const char* path)
{
    int rc = chdir(path);
    cwdChanges++;
    return rc;
}

int hostChangeDirectoryTo(int fd)
{
    int rc = fchdir(fd);
    cwdChanges++;
    return rc;
}

void lookAtCurrentDirectoryAgain(void)
{
    cwdChanges++;
}
