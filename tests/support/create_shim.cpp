// A library for LD_PRELOAD that acts on the module's file creations, so
// that a test can change the tree at the moment an output file is made:
// on the QEZ_SHIM_AT-th openat that creates a file (O_CREAT or O_TMPFILE;
// 1 for the first), after the create has returned, it renames
// QEZ_SHIM_MOVE_FROM to QEZ_SHIM_MOVE_TO, makes the folder QEZ_SHIM_MKDIR
// and the empty file QEZ_SHIM_TOUCH, links QEZ_SHIM_LINK_AT to QEZ_SHIM_LINK_TO, sends the process the signal
// QEZ_SHIM_SIGNAL, each when set, in that order. QEZ_SHIM_SLEEP_MS sleeps
// after every create (an outside racer's window). QEZ_SHIM_WATCHES=n lets
// n inotify watches be added and then answers ENOSPC, as a reached watch
// limit does.
#include <dlfcn.h>
#include <errno.h>
#include <stdint.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

int creates;

bool makesAFile(int flags) { return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE; }

void act()
{
    const char* at = getenv("QEZ_SHIM_AT");
    if (!at || ++creates != atoi(at))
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
        if (const char* ms = getenv("QEZ_SHIM_SLEEP_MS")) {
            struct timespec t = { atoi(ms) / 1000, (atoi(ms) % 1000) * 1000000L };
            nanosleep(&t, nullptr);
        }
        act();
    }
    return fd;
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
