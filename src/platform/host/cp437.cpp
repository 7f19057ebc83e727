/* Code page 437's upper half and the two ways across. */
#include "platform/host/cp437.h"

#include <string.h>

namespace {

// Converts names between code page 437 bytes and UTF-8. One table of code points, indexed by the
// byte less 0x80, serves both ways: cp437CodePoint indexes it, and dosByteOf decodes one UTF-8
// character and searches it. dosNameToHost encodes byte by byte and asks hostPart at the start of
// each path part whether to copy that part raw. hostNameToDos runs dosByteOf over the name twice,
// first to check, then to write.
const unsigned short HIGH[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

} // namespace

unsigned cp437CodePoint(unsigned char c)
{
    return c < 0x80 ? c : HIGH[c - 0x80];
}

namespace {

/* True when the part of a name up to its next separator holds UTF-8 of a
 * character that code page 437 lacks: a host name already. */
bool hostPart(const char* part)
{
    size_t len = strcspn(part, "\\/");
    // A malformed sequence (-1) does not settle the matter: taken is then 1, so the scan moves on
    // by one byte.
    for (size_t at = 0, taken; at < len; at += taken)
        if (dosByteOf(part + at, len - at, &taken) == -2)
            return true;
    return false;
}

} // namespace

int dosNameToHost(const char* dos, char* out, size_t size)
{
    size_t n = 0;
    bool asIs = hostPart(dos);
    for (const unsigned char* p = (const unsigned char*)dos; *p; p++) {
        // The separator is below 0x80 and copied either way; the new answer counts from the byte
        // after it.
        if (*p == '\\' || *p == '/')
            asIs = hostPart((const char*)p + 1);
        unsigned u = cp437CodePoint(*p);
        char bytes[3];
        size_t k;
        if (u < 0x80 || asIs) {
            bytes[0] = (char)*p;
            k = 1;
        } else if (u < 0x800) {
            bytes[0] = (char)(0xC0 | u >> 6);
            bytes[1] = (char)(0x80 | (u & 0x3F));
            k = 2;
        } else {
            // Byte 0xC4 is 0x2500, which becomes E2 94 80.
            bytes[0] = (char)(0xE0 | u >> 12);
            bytes[1] = (char)(0x80 | ((u >> 6) & 0x3F));
            bytes[2] = (char)(0x80 | (u & 0x3F));
            k = 3;
        }
        // Equality fails too, as the NUL needs a byte after these k.
        if (n + k >= size)
            return -1;
        memcpy(out + n, bytes, k);
        n += k;
    }
    if (size == 0)
        return -1;
    out[n] = 0;
    return (int)n;
}

int dosByteOf(const char* text, size_t len, size_t* taken)
{
    const unsigned char* p = (const unsigned char*)text;
    *taken = 1;
    if (len == 0)
        return -1;
    if (p[0] < 0x80)
        return p[0];
    size_t k = p[0] >= 0xF0 && p[0] < 0xF5 ? 4 : p[0] >= 0xE0 ? 3 : p[0] >= 0xC2 && p[0] < 0xE0 ? 2 : 0;
    // A character cut off by len is refused before its missing bytes are read.
    if (k == 0 || k > len)
        return -1;
    // Drops the length bits of the lead byte: k = 2 keeps five bits, k = 3 four.
    unsigned u = p[0] & (0x7F >> k);
    for (size_t i = 1; i < k; i++) {
        if ((p[i] & 0xC0) != 0x80)
            return -1;
        u = u << 6 | (p[i] & 0x3F);
    }
    /* Overlong forms and surrogates are no characters. */
    if ((k == 3 && (u < 0x800 || (u >= 0xD800 && u < 0xE000))) || (k == 4 && (u < 0x10000 || u > 0x10FFFF)))
        return -1;
    *taken = k;
    for (int c = 0; c < 128; c++)
        if (HIGH[c] == u)
            return 0x80 + c;
    return -2;
}

int hostNameToDos(char* host)
{
    size_t len = strlen(host);
    // The whole name is checked before the first write, so a failure leaves host untouched.
    for (size_t at = 0, taken; at < len; at += taken)
        if (dosByteOf(host + at, len - at, &taken) < 0)
            return -1;
    size_t out = 0;
    // Each character shrinks to one byte, so out never passes at and no unread byte is
    // overwritten: C3 A9 becomes 82.
    for (size_t at = 0, taken; at < len; at += taken)
        host[out++] = (char)dosByteOf(host + at, len - at, &taken);
    host[out] = 0;
    return 0;
}
