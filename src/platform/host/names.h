/* Sets of names matched ignoring ASCII case (names.cpp): what one host
 * directory holds, for the case-blind lookups of DOS names. Kept up to date
 * by directories.cpp. */
#ifndef QEZ_HOST_NAMES_H
#define QEZ_HOST_NAMES_H

#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>

/* One name per folded name (the first added): the names one after the
 * other, each ended by a zero, in text; slots is an open-addressing table
 * of their offsets plus one (0 marks a free slot), at most half full,
 * placed by the folded hash. No libstdc++ at run time, and a few bytes a
 * name. The buffers stay allocated when the set is cleared. */
struct NameSet {
    char* text = nullptr;
    size_t used = 0, room = 0;
    uint32_t* slots = nullptr;
    size_t slotCount = 0;  // a power of two, or 0
    size_t count = 0;
};

/* The stored name that equals name ignoring case, or null. */
const char* findName(const NameSet& s, const char* name);
/* Adds name unless one equal to it ignoring case is there; false when
 * memory runs out. */
bool addName(NameSet& s, const char* name);
void clearNames(NameSet& s);
/* Reads the names of the directory dirFd, which is device and inode, into
 * s; false when it cannot be read as that directory. */
bool scanNames(NameSet& s, int dirFd, dev_t device, ino_t inode);

#endif
