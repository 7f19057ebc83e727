/* The stdlib subset of the core: a heap for small blocks and the exit. */
#ifndef QEZ_DOS_STDLIB_H
#define QEZ_DOS_STDLIB_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void* malloc(size_t size);
/* Does nothing: a DOS run is the process, and its blocks last until it ends. */
static inline void free(void*) {}
void exit(int code) __attribute__((noreturn));
int atexit(void (*handler)(void));

#ifdef __cplusplus
}
#endif

#endif
