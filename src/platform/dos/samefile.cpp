/* Whether two names denote one file: both fully qualified (the short form
 * through 7160h where long names work, else DOS function 60h) and compared
 * ignoring ASCII case. */
#include "platform/platform.h"
#include "platform/dos/dos.h"
#include "format/qez.h"

#include <string.h>

enum { QUALIFIED_SIZE = 261 };

static __attribute__((noinline)) bool qualify(const char* name, char* out)
{
    Int21 r = { 0x7160, 0, 0x0001, 0, nearOffset(name), nearOffset(out) };
    if (int21Preset(r))
        return true;
    r = { 0x6000, 0, 0, 0, nearOffset(name), nearOffset(out) };
    return int21Preset(r);
}

int sameFile(const char* name, const char* other)
{
    char a[QUALIFIED_SIZE], b[QUALIFIED_SIZE];
    if (!qualify(name, a) || !qualify(other, b))
        return 0;
    a[QUALIFIED_SIZE - 1] = 0;
    b[QUALIFIED_SIZE - 1] = 0;
    for (unsigned i = 0;; i++) {
        if (foldLetter(a[i]) != foldLetter(b[i]))
            return 0;
        if (a[i] == 0)
            return 1;
    }
}
