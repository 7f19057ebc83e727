/* Host stand-ins for the process and console services: own path, the switch
 * character, standard input's device word and its text-stream reading, how
 * paths are typed, console poll, waits, and the redirection of standard
 * output to NUL and back. */
#include "platform/platform.h"
#include "platform/host/host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

int savedStdout = -1;
char ownFileName[PATH_MAX];

static bool ownKnown;
static dev_t ownDevice;
static ino_t ownInode;
static nlink_t ownLinks;

/* The own file is looked up once: it stays open as the archive for the
 * whole run, and nothing renames onto it. */
int ownExecutablePath(char* buf, unsigned size, const char* given)
{
    lookAtCurrentDirectoryAgain();  /* a run starts */
    if (given) {
        if (strlen(given) >= size || strlen(given) >= PATH_MAX)
            return -1;
        strcpy(buf, given);
    } else {
        ssize_t n = readlink("/proc/self/exe", buf, size - 1);
        if (n <= 0 || (size_t)n >= PATH_MAX)
            return -1;
        buf[n] = 0;
    }
    strcpy(ownFileName, buf);
    struct stat st;
    ownKnown = stat(buf, &st) == 0;
    if (ownKnown) {
        ownDevice = st.st_dev;
        ownInode = st.st_ino;
        ownLinks = st.st_nlink;
    }
    return 0;
}

void forgetOwnFile(void)
{
    ownKnown = false;
}

bool ownFileMayHaveOtherNames(void)
{
    return !ownKnown || ownLinks != 1;
}

bool isOwnFile(const struct stat& st)
{
    return ownKnown && st.st_dev == ownDevice && st.st_ino == ownInode;
}

int stdinDeviceInfo(uint16_t* info)
{
    if (!isatty(0)) {
        *info = 0;      /* a file, a pipe or /dev/null */
        return 0;
    }
    struct termios t;
    if (tcgetattr(0, &t) != 0)
        return -1;
    *info = (t.c_lflag & ICANON) ? 0x80 : 0xA0;
    return 0;
}

int slashTypesPaths(void)
{
    return 1;
}

void pollConsole(void)
{
    /* Signals are delivered at once on the host; nothing to poll. */
}

int stdoutToNul(void)
{
    fflush(stdout);
    if (savedStdout < 0)
        savedStdout = fcntl(1, F_DUPFD_CLOEXEC, 3);
    int nul = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nul < 0)
        return -1;
    int rc = dup2(nul, 1);
    close(nul);
    return rc < 0 ? -1 : 0;
}

int stdoutToConsole(void)
{
    fflush(stdout);
    if (savedStdout < 0)
        return 0;
    return dup2(savedStdout, 1) < 0 ? -1 : 0;
}
