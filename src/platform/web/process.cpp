/* The page's stand-ins for the process and console services. A page runs
 * each command in an instance of its own: there are no signals, no
 * terminal and no other program; standard input holds the answers the
 * page gives, and standard output goes to the page byte for byte. */
#include "platform/platform.h"
#include "platform/host/host.h"
#include "platform/web/web.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

char ownFileName[PATH_MAX];

static bool ownKnown;
static dev_t ownDevice;
static ino_t ownInode;

void forgetHostDirectories(void)
{
    forgetNames();
}

/* The page has no program file of its own: the archive is always given. */
int ownExecutablePath(char* buf, unsigned size, const char* given)
{
    if (!given || strlen(given) >= size || strlen(given) >= sizeof ownFileName)
        return -1;
    strcpy(buf, given);
    strcpy(ownFileName, buf);
    struct stat st;
    ownKnown = stat(buf, &st) == 0;
    if (ownKnown) {
        ownDevice = st.st_dev;
        ownInode = st.st_ino;
    }
    return 0;
}

bool isOwnFile(const struct stat& st)
{
    return ownKnown && st.st_dev == ownDevice && st.st_ino == ownInode;
}

int stdinDeviceInfo(uint16_t* info)
{
    *info = 0;  /* answers come as a file would give them */
    return 0;
}

int slashTypesPaths(void)
{
    return 1;
}

void pollConsole(void)
{
}

void installBreakHandler(void (*)(int))
{
    /* No break in a page: the page ends a run by dropping its instance.
     * Standard output goes out in large blocks. */
    static char buffer[16384];
    setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
}

/* Descriptor 1 is reopened on the device: the file system's dup opens
 * a stream's path again, which for a device is the device itself. */
static int stdoutTo(const char* device)
{
    fflush(stdout);
    int fd = open(device, O_WRONLY);
    if (fd < 0)
        return -1;
    int rc = dup2(fd, 1);
    close(fd);
    return rc < 0 ? -1 : 0;
}

int stdoutToNul(void)
{
    return stdoutTo("/dev/null");
}

int stdoutToConsole(void)
{
    return stdoutTo("/dev/stdout");
}
