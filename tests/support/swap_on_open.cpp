// Preloaded into a program under test, this makes a race happen every
// time: the moment the program first opens a file named QEZ_SWAP_WHEN (by
// open or openat, any folder), the path QEZ_SWAP_PATH is changed before the
// open goes on:
//   QEZ_SWAP_LINK=TARGET  PATH is renamed to PATH.orig and a link to TARGET
//                         takes its place;
//   QEZ_SWAP_WITH=FILE    FILE is renamed over PATH;
//   QEZ_SWAP_GROW=N       N bytes are appended to PATH.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

std::atomic<bool> done{ false };

void swapIfDue(const char* path)
{
    const char* when = std::getenv("QEZ_SWAP_WHEN");
    const char* target = std::getenv("QEZ_SWAP_PATH");
    if (!when || !target || !path)
        return;
    const char* base = std::strrchr(path, '/');
    base = base ? base + 1 : path;
    if (std::strcmp(base, when) != 0 || done.exchange(true))
        return;
    if (const char* link = std::getenv("QEZ_SWAP_LINK")) {
        std::string kept = std::string(target) + ".orig";
        if (rename(target, kept.c_str()) != 0 || symlink(link, target) != 0)
            std::perror("swap_on_open");
    } else if (const char* with = std::getenv("QEZ_SWAP_WITH")) {
        if (rename(with, target) != 0)
            std::perror("swap_on_open");
    } else if (const char* grow = std::getenv("QEZ_SWAP_GROW")) {
        std::string bytes((size_t)std::atol(grow), 'g');
        FILE* f = std::fopen(target, "ab");
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
            std::perror("swap_on_open");
    }
}

template <class F>
F next(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

// Each call is swapIfDue and then the call itself; the mode is passed on
// whether or not the flags ask for one.
#define SWAP_BEFORE(name, params, args)                                                   \
    int name params                                                                        \
    {                                                                                      \
        va_list ap;                                                                        \
        va_start(ap, flags);                                                               \
        mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(ap, int) : 0;       \
        va_end(ap);                                                                        \
        swapIfDue(path);                                                                   \
        static auto real = next<decltype(&name)>(#name);                                   \
        return real args;                                                                  \
    }

extern "C" {
SWAP_BEFORE(open, (const char* path, int flags, ...), (path, flags, mode))
SWAP_BEFORE(open64, (const char* path, int flags, ...), (path, flags, mode))
SWAP_BEFORE(openat, (int dir, const char* path, int flags, ...), (dir, path, flags, mode))
SWAP_BEFORE(openat64, (int dir, const char* path, int flags, ...), (dir, path, flags, mode))
} // extern "C"
