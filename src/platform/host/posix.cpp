/* What the host and the page's back end share as POSIX systems: program
 * names, the switch character and the modes that DOS attributes give. */
#include "platform/platform.h"
#include "platform/host/host.h"

#include <string.h>
#include <sys/stat.h>

const char* programNameOf(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

int isSwitchCharacter(char c)
{
    return c == '-';
}

mode_t modeWithAttributes(mode_t mode, uint16_t attributes)
{
    if (attributes & 0x01)
        return mode & ~(mode_t)(S_IWUSR | S_IWGRP | S_IWOTH);
    if ((mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return mode | S_IWUSR;
    return mode;
}
