// A library for LD_PRELOAD that acts on the module's file creations, so
// that a test can change the tree at the moment an output file is made:
// on the QEZ_SHIM_AT-th event (1 for the first) it renames
// QEZ_SHIM_MOVE_FROM to QEZ_SHIM_MOVE_TO, makes the folder QEZ_SHIM_MKDIR
// and the empty file QEZ_SHIM_TOUCH, links QEZ_SHIM_LINK_AT to QEZ_SHIM_LINK_TO, sends the process the signal
// QEZ_SHIM_SIGNAL, each when set, in that order. The event is
// QEZ_SHIM_EVENT: "create" (the default), after an openat that creates a
// file (O_CREAT or O_TMPFILE) has returned; "open:NAME", after an openat of
// the folder NAME (O_DIRECTORY, its last component) has returned;
// "name" and "named", before and after a call that gives a file its name
// (linkat, renameat, renameat2; not a temporary ".qez-" name); "mkdir",
// after a mkdirat has made a folder.
// QEZ_SHIM_SLEEP_MS sleeps after every create (an outside racer's window).
// QEZ_SHIM_WATCHES=n lets n inotify watches be added and then answers
// ENOSPC, as a reached watch limit does.
//
// Faults: QEZ_SHIM_NAMING_FAILS=ERRNO fails every call that gives a file
// its name with that error (with QEZ_SHIM_NAMING_TEMPORARY=1 also those
// that give a temporary name, and only those); QEZ_SHIM_CLOSE_FAILS=ERRNO
// closes a file made by a create and then answers that error.
#include <dlfcn.h>
#include <errno.h>
#include <stdint.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

int events;
bool made[4096];  // descriptors a create answered

bool makesAFile(int flags) { return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE; }

const char* lastComponent(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

bool isTemporary(const char* path) { return strncmp(lastComponent(path), ".qez-", 5) == 0; }

bool eventIs(const char* name)
{
    const char* event = getenv("QEZ_SHIM_EVENT");
    return strcmp(event ? event : "create", name) == 0;
}

void act()
{
    const char* at = getenv("QEZ_SHIM_AT");
    if (!at || ++events != atoi(at))
        return;
    const char* from = getenv("QEZ_SHIM_MOVE_FROM");
    const char* to = getenv("QEZ_SHIM_MOVE_TO");
    if (from && to && rename(from, to) != 0)
        perror("create shim: rename");
    const char* dir = getenv("QEZ_SHIM_MKDIR");
    if (dir && mkdir(dir, 0777) != 0)
        perror("create shim: mkdir");
    const char* touch = getenv("QEZ_SHIM_TOUCH");
    if (touch) {
        using Openat = int (*)(int, const char*, int, ...);
        static Openat real = (Openat)dlsym(RTLD_NEXT, "openat");
        int fd = real(AT_FDCWD, touch, O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd < 0)
            perror("create shim: touch");
        else
            close(fd);
    }
    const char* linkAt = getenv("QEZ_SHIM_LINK_AT");
    const char* linkTo = getenv("QEZ_SHIM_LINK_TO");
    if (linkAt && linkTo && symlink(linkTo, linkAt) != 0)
        perror("create shim: symlink");
    const char* sig = getenv("QEZ_SHIM_SIGNAL");
    if (sig)
        kill(getpid(), atoi(sig));
}

} // namespace

extern "C" int openat(int dirFd, const char* name, int flags, ...)
{
    mode_t mode = 0;
    if (makesAFile(flags)) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, mode_t);
        va_end(ap);
    }
    using Openat = int (*)(int, const char*, int, ...);
    static Openat real = (Openat)dlsym(RTLD_NEXT, "openat");
    int fd = real(dirFd, name, flags, mode);
    if (fd >= 0 && makesAFile(flags)) {
        if (fd < (int)sizeof made)
            made[fd] = true;
        if (const char* ms = getenv("QEZ_SHIM_SLEEP_MS")) {
            struct timespec t = { atoi(ms) / 1000, (atoi(ms) % 1000) * 1000000L };
            nanosleep(&t, nullptr);
        }
        if (eventIs("create"))
            act();
    }
    const char* event = getenv("QEZ_SHIM_EVENT");
    if (fd >= 0 && (flags & O_DIRECTORY) && event && strncmp(event, "open:", 5) == 0 &&
        strcmp(lastComponent(name), event + 5) == 0)
        act();
    return fd;
}

extern "C" int close(int fd)
{
    using Close = int (*)(int);
    static Close real = (Close)dlsym(RTLD_NEXT, "close");
    bool ours = fd >= 0 && fd < (int)sizeof made && made[fd];
    if (ours)
        made[fd] = false;
    int rc = real(fd);
    const char* fails = getenv("QEZ_SHIM_CLOSE_FAILS");
    if (rc == 0 && ours && fails) {
        errno = atoi(fails);
        return -1;
    }
    return rc;
}

namespace {

// Whether a naming call to newPath is to fail (errno set), and the events
// before it.
bool namingFails(const char* newPath)
{
    const char* fails = getenv("QEZ_SHIM_NAMING_FAILS");
    bool temporaryOnly = getenv("QEZ_SHIM_NAMING_TEMPORARY") != nullptr;
    if (fails && isTemporary(newPath) == temporaryOnly) {
        errno = atoi(fails);
        return true;
    }
    if (!isTemporary(newPath) && eventIs("name"))
        act();
    return false;
}

void named(const char* newPath, int rc)
{
    if (rc == 0 && !isTemporary(newPath) && eventIs("named"))
        act();
}

template <class F>
F next(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int linkat(int fromDir, const char* from, int toDir, const char* to, int flags)
{
    if (namingFails(to))
        return -1;
    static auto real = next<int (*)(int, const char*, int, const char*, int)>("linkat");
    int rc = real(fromDir, from, toDir, to, flags);
    named(to, rc);
    return rc;
}

extern "C" int renameat(int fromDir, const char* from, int toDir, const char* to)
{
    if (namingFails(to))
        return -1;
    static auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
    int rc = real(fromDir, from, toDir, to);
    named(to, rc);
    return rc;
}

extern "C" int mkdirat(int dir, const char* path, mode_t mode)
{
    static auto real = next<int (*)(int, const char*, mode_t)>("mkdirat");
    int rc = real(dir, path, mode);
    if (rc == 0 && eventIs("mkdir"))
        act();
    return rc;
}

extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags)
{
    if (namingFails(to))
        return -1;
    static auto real = next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    int rc = real(fromDir, from, toDir, to, flags);
    named(to, rc);
    return rc;
}

extern "C" int inotify_add_watch(int queue, const char* path, uint32_t mask)
{
    using AddWatch = int (*)(int, const char*, uint32_t);
    static AddWatch real = (AddWatch)dlsym(RTLD_NEXT, "inotify_add_watch");
    static int added;
    const char* limit = getenv("QEZ_SHIM_WATCHES");
    if (limit && added >= atoi(limit)) {
        errno = ENOSPC;
        return -1;
    }
    int watch = real(queue, path, mask);
    if (watch >= 0)
        added++;
    return watch;
}
