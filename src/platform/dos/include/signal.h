/* The signal subset of the core: Ctrl-Break as SIGINT. */
#ifndef QEZ_DOS_SIGNAL_H
#define QEZ_DOS_SIGNAL_H

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*__sighandler_t)(int);

#define SIGINT 2
#define SIG_DFL ((__sighandler_t)0)
#define SIG_IGN ((__sighandler_t)1)

__sighandler_t signal(int sig, __sighandler_t handler);

#ifdef __cplusplus
}
#endif

#endif
