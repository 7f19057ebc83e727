/* The C library subset of the core: the only library names that the core's
 * layers (src/run, fs, archive, progress, decode, entries, driver) may use.
 * The host build takes them from the system's C library; the DOS build
 * supplies them on INT 21h (src/platform/dos) and checks the core's objects
 * against the list in src/platform/dos/allowed-symbols.txt.
 *
 *   types    uint8_t uint16_t uint32_t int16_t int32_t size_t va_list NULL
 *   stdio    FILE stdout EOF SEEK_SET SEEK_CUR _IOFBF
 *            setvbuf fread fwrite fgetc fputc fseek
 *            vprintf snprintf vsnprintf
 *            (conversions: flags "-" and "0", widths, %s %c %d %u %ld %lu
 *             %lX %02u %04u %%; nothing else)
 *   string   memcpy memmove memset memcmp strlen strcpy strcmp strchr
 *   stdlib   malloc free (DOS: free does nothing)
 *   signal   signal SIGINT SIG_IGN
 *
 * Everything else the core needs from the system goes through platform.h,
 * the end of the process too (runGuarded, leaveRun).
 */
#ifndef QEZ_CLIB_H
#define QEZ_CLIB_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <signal.h>

#define QEZ_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
/* A function that takes a printf format at argument f, its values from v. */
#define QEZ_PRINTF(f, v) __attribute__((format(printf, f, v)))
/* A function kept out of its callers (its stack frame with it). */
#define QEZ_NOINLINE __attribute__((noinline))

#endif
