/* State shared by the host stand-ins (not seen by the core). */
#ifndef QEZ_HOST_H
#define QEZ_HOST_H

#include "platform/platform.h"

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

/* Calls made of the long-name family (71xxh stand-ins): a test hook, which
 * lets tests see which form the file-system layer took. */
extern unsigned long longNameCalls;

/* A DOS name reached without following links (walk.cpp): the directory
 * that holds its last component, and that component. walk answers -1 when
 * the name is empty, FS_NAME_SIZE characters or more, or a directory on the
 * way is absent, a link or no directory; directories match ignoring ASCII
 * case (the exact name first). find looks the last component up without
 * following a link, the exact name first, then (matchCase) one that equals
 * it ignoring case, whose name then replaces last. resolve is
 * walk and find in one; forOpen: an open for writing, which takes the
 * answer of a query of the same name made just before as it is, without a
 * second walk (the close confirms the folder, and a name that came
 * meanwhile is replaced as an old file would be). release gives back the
 * descriptor. */
struct HostName {
    int dirFd = -1;        // AT_FDCWD for a name in the current directory
    bool ownsDirFd = false;
    char last[FS_NAME_SIZE];
    int walk(const char* dosName);
    int find(struct stat* st, bool matchCase = true, bool retried = false);
    int resolve(const char* dosName, struct stat* st, bool forOpen = false);
    /* Makes dirFd outlive this name: true when the caller is to close it,
     * false when directories.cpp keeps it (pin it while it is used). */
    bool keep();
    void release();
    ~HostName() { release(); }
};

/* True for the temporary name this process made last for an output. */
bool isOwnTemporaryName(const char* name);

/* True when name holds a byte below 0x20 or 0x7F: no such name is created. */
bool hasControlBytes(const char* name);

/* The mode of the directory that dosName names when it is kept and on the
 * way to the name resolved last (it stands there as just walked: no lookup
 * of its name is needed), else -1. */
int keptDirectoryMode(const char* dosName);

/* What the host knows of directories (directories.cpp): kept descriptors
 * of the directories walked, keyed by the directory part of a name as
 * given ("/" separated), and the names each holds, all kept current by one
 * change queue, or by the directories' change times without one.
 *
 * directoriesCurrent reads the queue (and, for relative keys, checks the
 * current directory); false when the current directory cannot be looked
 * at. keptDirectory answers the descriptor kept for a key (the keeper's),
 * or -1; keptDirectoryModeOf its mode. keepDirectory offers the keeper a
 * walked descriptor: true when it took it, false when the caller keeps it
 * (nothing is kept that the queue could not tell about). matchName looks
 * name up among the names of the directory dirFd ignoring ASCII case: 1
 * when an entry equals it (name then holds that entry's name, the same
 * length; the first read when several do), 0 when none does, -1 when the
 * directory cannot be read. noteName tells of a name this process made or
 * removed in dirFd. nameGeneration moves on with every change seen or
 * noted. The output's folder is pinned while it is written: its descriptor
 * is not closed, even when its key is dropped (pinnedDirectoryDropped). */
bool directoriesCurrent(bool relative);
int keptDirectory(const char* key, size_t length);
int keptDirectoryModeOf(const char* key, size_t length);
bool keepDirectory(const char* key, size_t length, int fd);
int matchName(int dirFd, char* name);
void noteName(int dirFd, const char* name, bool made);
extern unsigned long nameGeneration;
void pinDirectory(int fd);
void unpinDirectory(void);
bool pinnedDirectoryDropped(void);

/* A test hook: when set, called with the name of each output file as soon
 * as it is made, before anything is written to it (the extraction fuzz
 * target moves its folder away there). */
extern void (*outputMadeHook)(const char* dosName);

/* A test hook: drops everything kept of directories, as for a new process
 * (a harness that changes its current directory and its tree between runs). */
void forgetHostDirectories(void);

/* The change queue (notify.cpp: inotify; notify_none.cpp in a build
 * without it): a descriptor to read changes from, or -1. */
int openChangeQueue(void);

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
