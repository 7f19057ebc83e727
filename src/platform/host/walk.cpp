/* The no-follow walk: a DOS name becomes a directory descriptor and a last
 * component, reached one component at a time with openat and O_NOFOLLOW,
 * so that no link on the way is ever followed; a link where a directory is
 * needed ends the walk. Each component matches an existing entry ignoring
 * ASCII case (the exact name first); what does not exist is kept as given.
 *
 * The descriptors of the directories walked are kept, keyed by the
 * directory part of the name as given, so that the many calls made for one
 * entry (and the entries after it in the same folder) do not walk again.
 * A kept directory is watched with inotify: once it, or a directory beside
 * it, is moved or removed, every kept descriptor is dropped before the next
 * walk, so that a path never reaches a directory that no longer stands
 * there. Relative names are kept only while the current directory is the
 * one they were walked from. Without inotify nothing is kept. */
#include "platform/host/host.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum { DOS_NAME_LIMIT = 260, KEPT = 64 };

struct KeptDirectory {
    bool used = false;
    char key[DOS_NAME_LIMIT];  // the directory part as given, "/" separated
    size_t keyLength = 0;
    int fd = -1;               // O_PATH descriptor of the directory
    int watch = -1;
};

KeptDirectory kept[KEPT];
unsigned nextVictim;
int notifyFd = -2;             // -2 before the first walk, -1 without inotify
dev_t cwdDevice;               // the current directory relative keys were walked from
ino_t cwdInode;
bool cwdKnown;

const uint32_t WATCHED = IN_DELETE_SELF | IN_MOVE_SELF | IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR;

void dropAll()
{
    for (KeptDirectory& k : kept) {
        if (!k.used)
            continue;
        if (k.watch >= 0)
            inotify_rm_watch(notifyFd, k.watch);
        close(k.fd);
        k.used = false;
        k.watch = -1;
        k.fd = -1;
    }
    /* The removals queue IN_IGNORED events: read them now. */
    alignas(inotify_event) char buf[4096];
    while (notifyFd >= 0 && read(notifyFd, buf, sizeof buf) > 0) {
    }
}

/* Drops everything when a kept directory or a directory beside one moved
 * or went away. Files coming and going do not matter here. */
void applyEvents()
{
    alignas(inotify_event) char buf[8192];
    bool drop = false;
    ssize_t n;
    while ((n = read(notifyFd, buf, sizeof buf)) > 0) {
        for (ssize_t at = 0; at + (ssize_t)sizeof(inotify_event) <= n;) {
            const inotify_event* e = (const inotify_event*)(buf + at);
            at += sizeof(inotify_event) + e->len;
            if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_Q_OVERFLOW | IN_IGNORED | IN_UNMOUNT))
                drop = true;
            else if ((e->mask & IN_ISDIR) && (e->mask & (IN_DELETE | IN_MOVED_FROM)))
                drop = true;
        }
    }
    if (drop)
        dropAll();
}

KeptDirectory* findKept(const char* key, size_t length)
{
    for (KeptDirectory& k : kept)
        if (k.used && k.keyLength == length && memcmp(k.key, key, length) == 0)
            return &k;
    return nullptr;
}

/* Keeps fd for key; answers the descriptor to use, which the keeper owns
 * when it kept it (owned false) and the caller otherwise. */
void keep(const char* key, size_t length, int fd, bool* owned)
{
    *owned = true;
    if (notifyFd < 0 || length >= DOS_NAME_LIMIT)
        return;
    char proc[64];
    snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    int watch = inotify_add_watch(notifyFd, proc, WATCHED);
    if (watch < 0)
        return;
    KeptDirectory* slot = nullptr;
    for (KeptDirectory& k : kept)
        if (!k.used) {
            slot = &k;
            break;
        }
    if (!slot) {
        slot = &kept[nextVictim++ % KEPT];
        /* The watch may be shared with the new one (same directory under
         * two keys); inotify answers the same descriptor then. */
        if (slot->watch >= 0 && slot->watch != watch) {
            bool shared = false;
            for (KeptDirectory& k : kept)
                if (&k != slot && k.used && k.watch == slot->watch)
                    shared = true;
            if (!shared)
                inotify_rm_watch(notifyFd, slot->watch);
        }
        close(slot->fd);
    }
    slot->used = true;
    memcpy(slot->key, key, length);
    slot->keyLength = length;
    slot->fd = fd;
    slot->watch = watch;
    *owned = false;
}

/* Opens the directory component name (length n) below dirFd without
 * following a link, matching it ignoring case when it is not there as
 * given. -1 when it is no directory or absent. */
int openDirectoryComponent(int dirFd, const char* name, size_t n)
{
    char component[DOS_NAME_LIMIT];
    memcpy(component, name, n);
    component[n] = 0;
    int fd = openat(dirFd, component, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT)
        return fd;
    if (strcmp(component, ".") == 0 || strcmp(component, "..") == 0)
        return -1;
    if (matchNameIgnoringCaseAt(dirFd, component) != 1)
        return -1;
    return openat(dirFd, component, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool cwdUnchanged()
{
    struct stat st;
    if (stat(".", &st) != 0)
        return false;
    if (cwdKnown && st.st_dev == cwdDevice && st.st_ino == cwdInode)
        return true;
    /* Another current directory: relative keys mean something else now. */
    for (KeptDirectory& k : kept)
        if (k.used && k.key[0] != '/') {
            if (k.watch >= 0) {
                bool shared = false;
                for (KeptDirectory& o : kept)
                    if (&o != &k && o.used && o.watch == k.watch)
                        shared = true;
                if (!shared)
                    inotify_rm_watch(notifyFd, k.watch);
            }
            close(k.fd);
            k.used = false;
            k.fd = -1;
            k.watch = -1;
        }
    cwdDevice = st.st_dev;
    cwdInode = st.st_ino;
    cwdKnown = true;
    return true;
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
    size_t n = strlen(dosName);
    if (n == 0 || n >= DOS_NAME_LIMIT)
        return -1;
    char path[DOS_NAME_LIMIT];
    for (size_t i = 0; i <= n; i++)
        path[i] = dosName[i] == '\\' ? '/' : dosName[i];
    while (n > 1 && path[n - 1] == '/')
        path[--n] = 0;  /* "sub/" names sub */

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
    if (notifyFd == -2)
        notifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (notifyFd >= 0)
        applyEvents();
    bool absolute = path[0] == '/';
    if (!absolute && !cwdUnchanged())
        return -1;

    /* The longest directory part already kept, then one component at a time. */
    size_t start = 0;
    int fd = absolute ? -1 : AT_FDCWD;
    bool owned = false;
    for (size_t cut = dirLength; cut > 0;) {
        KeptDirectory* k = findKept(path, cut);
        if (k) {
            fd = k->fd;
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
        KeptDirectory* root = findKept("/", 1);
        if (root) {
            fd = root->fd;
        } else {
            fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0)
                return -1;
            keep("/", 1, fd, &owned);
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
        keep(path, i, fd, &owned);
    }
    dirFd = fd;
    ownsDirFd = owned;
    return 0;
}

int HostName::find(struct stat* st, bool matchCase)
{
    bool dots = strcmp(last, ".") == 0 || strcmp(last, "..") == 0;
    if (!matchCase || dots)
        return fstatat(dirFd, last, st, AT_SYMLINK_NOFOLLOW);
    /* The kept names answer first: a name that nothing equals ignoring case
     * is absent without a look at the disk. */
    char listed[sizeof last];
    memcpy(listed, last, strlen(last) + 1);
    int match = matchNameIgnoringCaseAt(dirFd, listed);
    if (match == 0) {
        errno = ENOENT;
        return -1;
    }
    /* The exact name first: it may stand beside the one listed. */
    if (fstatat(dirFd, last, st, AT_SYMLINK_NOFOLLOW) == 0)
        return 0;
    if (errno != ENOENT || match != 1 || strcmp(listed, last) == 0)
        return -1;
    memcpy(last, listed, strlen(listed) + 1);
    return fstatat(dirFd, last, st, AT_SYMLINK_NOFOLLOW);
}

void HostName::release()
{
    if (ownsDirFd && dirFd >= 0)
        close(dirFd);
    dirFd = -1;
    ownsDirFd = false;
}

int keptDirectoryMode(const char* dosName)
{
    size_t n = strlen(dosName);
    if (n == 0 || n >= DOS_NAME_LIMIT || notifyFd < 0)
        return -1;
    char path[DOS_NAME_LIMIT];
    for (size_t i = 0; i <= n; i++)
        path[i] = dosName[i] == '\\' ? '/' : dosName[i];
    while (n > 1 && path[n - 1] == '/')
        path[--n] = 0;
    if (!findKept(path, n))
        return -1;  /* nothing to check */
    applyEvents();
    if (path[0] != '/' && !cwdUnchanged())
        return -1;
    KeptDirectory* k = findKept(path, n);
    struct stat st;
    return k && fstat(k->fd, &st) == 0 ? (int)st.st_mode : -1;
}

void forgetHostDirectories(void)
{
    if (notifyFd >= 0)
        dropAll();
    cwdKnown = false;
}
