/* Names between DOS and the host: DOS names are bytes of code page 437,
 * host names UTF-8. The host writes a DOS name's characters as UTF-8, as
 * unzip does for DOS names, and takes a name typed on its command line
 * back to the DOS bytes, so that what DOS shows as é is é on the host. */
#ifndef QEZ_HOST_CP437_H
#define QEZ_HOST_CP437_H

#include <stddef.h>

/* The character of the DOS byte c (0x80 to 0xFF), as a code point. */
unsigned cp437CodePoint(unsigned char c);

/* dos (NUL-terminated) as UTF-8 into out, size bytes with the NUL; bytes
 * below 0x80 unchanged. A part of the path (between separators) that holds
 * UTF-8 of a character the code page lacks is a host name already (typed,
 * and no DOS name could stand for it): it is copied as it is, so that no
 * such folder is missed. Answers the length, or -1 when it does not fit. */
int dosNameToHost(const char* dos, char* out, size_t size);

/* The DOS byte of the character at text (UTF-8, at most len bytes): sets
 * *taken to its length in bytes. Answers -1 for a byte sequence that is no
 * UTF-8 character, -2 for a character that code page 437 lacks (*taken is
 * then its length too). Bytes below 0x80 answer themselves. */
int dosByteOf(const char* text, size_t len, size_t* taken);

/* host in place as DOS bytes, when it is UTF-8 of characters that code
 * page 437 has; answers 0 then, -1 (host unchanged) otherwise. The DOS
 * form is never longer. */
int hostNameToDos(char* host);

#endif
