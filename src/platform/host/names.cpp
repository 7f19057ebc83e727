/* Sets of names matched ignoring ASCII case, and the scan that fills one
 * from a directory. Which directories' names are kept, and when they are
 * stale, is directories.cpp's. */
#include "platform/host/names.h"
#include "format/qez.h"

#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Has to fold through foldLetter just as sameFolded does: names that compare equal must hash
// alike, or findName would start probing at the wrong slot and miss them.
size_t foldedHash(const char* s)
{
    size_t h = 14695981039346656037ull;  // FNV-1a
    for (; *s; s++)
        h = (h ^ (unsigned char)foldLetter(*s)) * 1099511628211ull;
    return h;
}

bool sameFolded(const char* a, const char* b)
{
    while (*a && foldLetter(*a) == foldLetter(*b))
        a++, b++;
    return *a == 0 && *b == 0;
}

// Takes an offset into text plus one, whose name must already be stored there because it is hashed
// from text. The probe has no bound of its own: it ends because addName keeps at least half the
// slots free.
void placeName(NameSet& s, uint32_t slot)
{
    size_t i = foldedHash(s.text + slot - 1) & (s.slotCount - 1);
    while (s.slots[i] != 0)
        i = (i + 1) & (s.slotCount - 1);
    s.slots[i] = slot;
}

} // namespace

const char* findName(const NameSet& s, const char* name)
{
    // Without a table there is no slot to read, and slotCount - 1 would wrap around.
    if (s.slotCount == 0)
        return nullptr;
    for (size_t i = foldedHash(name) & (s.slotCount - 1);; i = (i + 1) & (s.slotCount - 1)) {
        if (s.slots[i] == 0)
            return nullptr;
        const char* stored = s.text + s.slots[i] - 1;
        if (sameFolded(stored, name))
            return stored;
    }
}

// May move text, so a pointer that findName gave earlier does not outlast a call that adds a name.
bool addName(NameSet& s, const char* name)
{
    if (findName(s, name))
        return true;
    size_t n = strlen(name) + 1;
    if (s.used + n > UINT32_MAX - 1)
        return false;
    if (s.used + n > s.room) {
        // Doubles, or adds 4096 spare bytes when doubling is not enough: a first name of 6 bytes
        // gives a room of 4102.
        size_t room = s.room * 2 > s.used + n ? s.room * 2 : s.used + n + 4096;
        char* text = (char*)realloc(s.text, room);
        if (!text)
            return false;
        s.text = text;
        s.room = room;
    }
    // With 64 slots the 32nd name still fits (64 > 64 fails); the 33rd doubles the table to 128.
    if (2 * (s.count + 1) > s.slotCount) {
        size_t slotCount = s.slotCount ? s.slotCount * 2 : 64;
        uint32_t* slots = (uint32_t*)calloc(slotCount, sizeof *slots);
        if (!slots)
            return false;
        uint32_t* old = s.slots;
        size_t oldCount = s.slotCount;
        s.slots = slots;
        s.slotCount = slotCount;
        // The offsets stay valid, but the wider mask can change each name's slot, so all are
        // placed anew.
        for (size_t i = 0; i < oldCount; i++)
            if (old[i])
                placeName(s, old[i]);
        free(old);
    }
    memcpy(s.text + s.used, name, n);
    placeName(s, (uint32_t)(s.used + 1));
    s.used += n;
    s.count++;
    return true;
}

void clearNames(NameSet& s)
{
    if (s.slots)
        memset(s.slots, 0, s.slotCount * sizeof *s.slots);
    s.used = 0;
    s.count = 0;
}

// On false, s may hold only part of the names.
bool scanNames(NameSet& s, int dirFd, dev_t device, ino_t inode)
{
    clearNames(s);
    // A fresh open starts reading at the first entry and leaves dirFd's own position alone.
    int fd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat opened;
    bool complete = fstat(fd, &opened) == 0 && opened.st_dev == device && opened.st_ino == inode;
    /* The entries as the kernel gives them: no stdio directory stream,
     * which would look at the descriptor three times more. */
    alignas(8) char buf[32768];
    for (long n; complete && (n = syscall(SYS_getdents64, fd, buf, sizeof buf)) != 0;) {
        if (n < 0) {
            complete = false;
            break;
        }
        for (long at = 0; complete && at < n;) {
            const struct Entry {
                uint64_t inode;
                int64_t offset;
                unsigned short length;
                unsigned char type;
                char name[1];
            }* e = (const Entry*)(buf + at);
            complete = addName(s, e->name);
            at += e->length;
        }
    }
    close(fd);
    return complete;
}
