/* State shared by the host stand-ins (not seen by the core). */
#ifndef QEZ_HOST_H
#define QEZ_HOST_H

#include <limits.h>
#include <stddef.h>

/* Duplicate of the original standard output while it points to NUL; -1. */
extern int savedStdout;

/* Host path of the output file being written, "" when none: a break removes
 * it. Set by dosOpen for writing, cleared by dosClose. */
extern char pendingOutputPath[PATH_MAX];

/* Calls made of the long-name family (71xxh stand-ins): lets tests see which
 * form the file-system layer took. */
extern unsigned long longNameCalls;

/* A DOS name as a host path: backslashes become "/", and each component
 * matches an existing entry ignoring ASCII case (an exact match first);
 * what does not exist is kept as given. -1 for a name of 260 or more. */
int resolveHostPath(const char* dosName, char* out, size_t size);

/* Replaces name by the name of an entry of the directory dirPath that equals
 * it ignoring ASCII case (the same length; the first read when several do);
 * false when there is none. Kept up to date by names.cpp without a scan. */
bool matchNameIgnoringCase(const char* dirPath, char* name);

/* Makes ownExecutablePath answer path instead of the running program's own
 * file, so that a host program can run the module's core over any installer
 * or bare archive without executing it. Call before runProgram. */
void useArchiveFile(const char* path);

#endif
