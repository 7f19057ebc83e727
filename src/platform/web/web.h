/* State shared by the page's stand-ins (not seen by the core). Of the
 * host's own calls (platform/host/host.h) the page keeps those that qezx
 * and qezpack make: forgetHostDirectories (process.cpp) and
 * discardPendingOutput (files.cpp); the host's date-times (datetime.cpp),
 * DOS version and ends of runs (runs.cpp) serve the page as they are. */
#ifndef QEZ_WEB_H
#define QEZ_WEB_H

#include "platform/platform.h"

#include <sys/stat.h>

/* A DOS name found in the in-memory file system (names.cpp): the folder
 * that holds its last component, as a path of the file system with no
 * trailing "/", and that component. Every component matches an existing
 * entry ignoring ASCII case (the exact name first); what does not exist is
 * kept as given. No link is ever followed: a link where a folder is needed
 * ends the walk, and a link found last is present but opens as nothing.
 * walk answers -1 when the name is empty, FS_NAME_SIZE characters or more,
 * or a folder on the way is absent or no folder; find fills st and
 * answers 0, or -1 with errno ENOENT when the last component is absent. */
struct WebName {
    char folder[FS_NAME_SIZE + 1024];
    char last[FS_NAME_SIZE];
    int walk(const char* dosName);
    int find(struct stat* st);
    int resolve(const char* dosName, struct stat* st) { return walk(dosName) == 0 ? find(st) : -1; }
    /* folder "/" last, into path (at least sizeof folder + FS_NAME_SIZE). */
    void path(char* out) const;
};

/* The names of folders looked up so far, kept while this process alone
 * changes the file system: noteName tells of a name made or removed. */
void noteName(const char* folder, const char* name, bool made);
void forgetNames(void);

/* True when name holds a byte below 0x20 or 0x7F: no such name is created. */
bool hasControlBytes(const char* name);

/* The module's own file (process.cpp): its identity, which no output ever
 * replaces. */
extern char ownFileName[];
bool isOwnFile(const struct stat& st);

#endif
