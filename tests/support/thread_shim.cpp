// Preloaded into a program under test, this shows how it uses threads:
//   QEZ_SHIM_CPUS=N          before main, the process may run on only the
//                            first N of the cores it was allowed;
//   QEZ_SHIM_THREAD_COUNT=F  at exit, the number of threads the process
//                            started is written to file F.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>

namespace {

std::atomic<int> started{ 0 };

__attribute__((constructor)) void limitCores()
{
    const char* cpus = std::getenv("QEZ_SHIM_CPUS");
    if (!cpus)
        return;
    cpu_set_t allowed, kept;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return std::perror("thread_shim");
    CPU_ZERO(&kept);
    int left = std::atoi(cpus);
    for (int c = 0; c < CPU_SETSIZE && left > 0; c++)
        if (CPU_ISSET(c, &allowed)) {
            CPU_SET(c, &kept);
            left--;
        }
    if (sched_setaffinity(0, sizeof kept, &kept) != 0)
        std::perror("thread_shim");
}

__attribute__((destructor)) void writeCount()
{
    const char* path = std::getenv("QEZ_SHIM_THREAD_COUNT");
    if (!path)
        return;
    if (FILE* f = std::fopen(path, "w")) {
        std::fprintf(f, "%d\n", started.load());
        std::fclose(f);
    }
}

} // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg)
{
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    started++;
    return real(thread, attr, start, arg);
}
