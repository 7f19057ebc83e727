// The page's C library declares the calls that ask which cores a process
// may run on, but holds none: a page runs qezpack on one core, and says so
// by answering no affinity, as a system without the call would.
#include <cerrno>
#include <sched.h>

extern "C" int sched_getaffinity(pid_t, size_t, cpu_set_t*)
{
    errno = ENOSYS;
    return -1;
}

extern "C" int __sched_cpucount(size_t, const cpu_set_t*)
{
    return 0;
}
