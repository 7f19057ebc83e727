/* Where an entry may be written. A stored name is outside input, so the
 * stored part of an output path loses its drives and leading separators,
 * and a name that climbs out of the target directory or names a DOS device
 * is refused. The target directory itself is the user's choice. */
#include "entries/entries.h"
#include "fs/fs.h"
#include "run/run.h"

const char* dropPathPrefix(const char* stored)
{
    for (;;) {
        if (stored[0] != 0 && stored[1] == ':')
            stored += 2;
        else if (isDirectorySeparator(stored[0]))
            stored++;
        else
            return stored;
    }
}

/* A component of only dots, two or more of them: DOS 7 takes "..." as two
 * levels up. DOS and Windows 95 drop the trailing blanks of a name (".. "
 * is ".."), so a component of dots and blanks with two dots or more is
 * refused too. */
static bool climbs(const char* c, unsigned length)
{
    unsigned dots = 0;
    for (unsigned i = 0; i < length; i++) {
        if (c[i] == '.')
            dots++;
        else if (c[i] != ' ')
            return false;
    }
    return dots >= 2;
}

bool namesDevice(const char* c, unsigned length)
{
    static const char* const devices[] = { "CON", "PRN", "AUX", "NUL", "CLOCK$" };
    unsigned base = 0;
    while (base < length && c[base] != '.')
        base++;
    while (base > 0 && c[base - 1] == ' ')
        base--;  /* "CON .TXT" is CON to DOS */
    char name[8];
    if (base == 0 || base > 6)
        return false;
    memcpy(name, c, base);
    name[base] = 0;
    upperCase(name);
    for (const char* d : devices)
        if (strcmp(name, d) == 0)
            return true;
    return base == 4 && (memcmp(name, "COM", 3) == 0 || memcmp(name, "LPT", 3) == 0) &&
           name[3] >= '1' && name[3] <= '9';
}

bool isUnsafePath(const char* rest)
{
    const char* p = rest;
    for (;;) {
        const char* start = p;
        while (*p && !isPathPartEnd(*p))
            p++;
        unsigned length = (unsigned)(p - start);
        if (climbs(start, length) || namesDevice(start, length))
            return true;
        if (*p == 0)
            return false;
        p++;
    }
}
