/* What the host and the page's back end share as POSIX systems: program
 * names, the switch character, standard input as DOS gives it and the
 * modes that DOS attributes give. */
#include "platform/platform.h"
#include "platform/host/host.h"

#include <stdio.h>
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

int readStandardInput(void)
{
    /* What was asked is shown before the answer is awaited: standard
     * output into a file or a pipe is buffered (signals.cpp). */
    fflush(stdout);
    int c = fgetc(stdin);
    if (c == '\r') {
        int next = fgetc(stdin);
        if (next == '\n')
            return '\n';
        if (next != EOF)
            ungetc(next, stdin);  /* looked at again on the next call */
    }
    return c;
}

mode_t modeWithAttributes(mode_t mode, uint16_t attributes)
{
    if (attributes & 0x01)
        return mode & ~(mode_t)(S_IWUSR | S_IWGRP | S_IWOTH);
    if ((mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return mode | S_IWUSR;
    return mode;
}
