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

/* A test hook: drops everything kept of directories and the own file's
 * identity, as for a new process (a harness that changes its current
 * directory and its tree between runs, or calls the file layer outside a
 * run after one: a file made since may have the old own file's inode). */
void forgetHostDirectories(void);
void forgetOwnFile(void);

/* The mode that DOS attributes give a file of mode 'mode': read-only takes
 * every write bit away, and a file made writable gets its owner's. */
mode_t modeWithAttributes(mode_t mode, uint16_t attributes);

/* chdir and fchdir for a program that runs the module's core in its own
 * process: what the host keeps of directories is kept by names relative
 * to the current directory, and only a change made through these (or one
 * followed by forgetHostDirectories) is seen. */
int hostChangeDirectory(const char* path);
int hostChangeDirectoryTo(int fd);
/* Makes the next walk look at the current directory: a run starts with it
 * (ownExecutablePath), so that an embedder that changes directory between
 * runs needs nothing more. */
void lookAtCurrentDirectoryAgain(void);

/* openat, and when this process has no descriptor left (EMFILE, or the
 * system none, ENFILE), again after each descriptor of a directory kept
 * (other than dirFd and the pinned one) is given back, until one opens or
 * none is left to give back. The directories kept are at most about half
 * of what RLIMIT_NOFILE leaves. */
int openWithRoom(int dirFd, const char* name, int flags, mode_t mode = 0);

/* fstat and futimens of a stream that dosOpen answered, also of the
 * reopened output, which has no descriptor (files.cpp). */
int streamStat(FILE* stream, struct stat* st);
int setStreamTimes(FILE* stream, const struct timespec times[2]);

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
