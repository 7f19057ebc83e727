/* State shared by the host stand-ins (not seen by the core). */
#ifndef QEZ_HOST_H
#define QEZ_HOST_H

#include <limits.h>
#include <stddef.h>
#include <sys/stat.h>
#include <sys/types.h>

/* Duplicate of the original standard output while it points to NUL; -1. */
extern int savedStdout;

/* The output file being written: it is written without a name, or under a
 * temporary name in its target's directory, and linked or renamed onto the
 * target at the extractor's close. A break removes the temporary file
 * (unlinkat, async-signal-safe); dirFd is -1 when there is none, temporary
 * is empty for a file without a name, which goes away by itself. */
struct PendingOutput {
    int dirFd;
    char temporary[64];
};
extern volatile PendingOutput pendingOutput;

/* From now on the output being written is discarded at its close, and the
 * clean-up's delete of its name removes only the temporary file. Called at
 * exit before the core's clean-up runs (and by a harness that ends a run
 * without exit). The next output opened is written as usual. */
void discardPendingOutput(void);

/* Calls made of the long-name family (71xxh stand-ins): lets tests see which
 * form the file-system layer took. */
extern unsigned long longNameCalls;

/* A DOS name reached without following links: the directory that holds its
 * last component, and that component. walk answers -1 when the name is
 * empty, 260 characters or more, or a directory on the way is absent, a
 * link or no directory; directories match ignoring ASCII case (the exact
 * name first). find looks the last component up without following a link,
 * the exact name first, then (matchCase) one that equals it ignoring case,
 * whose name then replaces last. release gives back the descriptor. */
struct HostName {
    int dirFd = -1;        // AT_FDCWD for a name in the current directory
    bool ownsDirFd = false;
    char last[260];
    int walk(const char* dosName);
    int find(struct stat* st, bool matchCase = true);
    void release();
    ~HostName() { release(); }
};

/* True for the temporary name this process made last for an output. */
bool isOwnTemporaryName(const char* name);

/* True when name holds a byte below 0x20 or 0x7F: no such name is created. */
bool hasControlBytes(const char* name);

/* The mode of the directory that dosName names when the walk keeps it
 * (it stands there as walked: no lookup of its name is needed), else -1. */
int keptDirectoryMode(const char* dosName);

/* Drops the directory descriptors the walk keeps (they are also dropped on
 * their own when a kept directory moves or the current directory changes). */
void forgetHostDirectories(void);

/* Looks name up among the names of the directory dirFd ignoring ASCII
 * case: 1 when an entry equals it ignoring case (name then holds that
 * entry's name, the same length; the first read when several do), 0 when
 * none does, -1 when the directory cannot be read. The names are kept up
 * to date by names.cpp without a scan. */
int matchNameIgnoringCaseAt(int dirFd, char* name);

/* Makes ownExecutablePath answer path instead of the running program's own
 * file, so that a host program can run the module's core over any installer
 * or bare archive without executing it. Call before runProgram. */
void useArchiveFile(const char* path);

/* The module's own file, as ownExecutablePath answered it: the name opened
 * as given (it is the user's or the system's, not an archive's), and its
 * identity, which no output ever replaces. */
extern char ownFileName[PATH_MAX];
bool isOwnFile(const struct stat& st);
/* False when the own file had a single name when it was looked up. */
bool ownFileMayHaveOtherNames(void);

/* Writes what standard output holds and has not written yet; safe in a
 * signal handler (write(2) only). */
void writePendingConsole(void);

#endif
