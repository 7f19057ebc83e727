/* The display program on the host: QEZ$DISP.EXE is run directly with the six
 * fields of the report as its arguments, no shell in between, so that no
 * name from an archive can become a command. It is looked up in the current
 * directory, then along PATH; the run waits for it and ignores its outcome.
 * The formed command text is the DOS form's and is not used here. */
#include "platform/platform.h"
#include "platform/host/host.h"

#include <errno.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

static const char DISPLAY_PROGRAM[] = "QEZ$DISP.EXE";

static bool isProgram(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, X_OK) == 0;
}

/* Finds the program into path; false when it is nowhere. In the current
 * directory its name matches as DOS names do, ignoring case. */
static bool findDisplayProgram(char* path, size_t size)
{
    HostName here;
    struct stat st;
    if (here.walk(DISPLAY_PROGRAM) == 0 && here.find(&st) == 0 && S_ISREG(st.st_mode) &&
        (size_t)snprintf(path, size, "./%s", here.last) < size && isProgram(path))
        return true;
    const char* list = getenv("PATH");
    while (list && *list) {
        const char* end = strchr(list, ':');
        size_t n = end ? (size_t)(end - list) : strlen(list);
        if (n > 0 && (size_t)snprintf(path, size, "%.*s/%s", (int)n, list, DISPLAY_PROGRAM) < size &&
            isProgram(path))
            return true;
        list += n + (end ? 1 : 0);
    }
    return false;
}

void runDisplayProgram(const char*, unsigned, const DisplayReport* r)
{
    char path[4096];
    fflush(stdout);
    if (!findDisplayProgram(path, sizeof path))
        return;
    char total[16], done[16], compressed[16], state[2] = { r->state, 0 };
    snprintf(total, sizeof total, "%ld", (long)r->total);
    snprintf(done, sizeof done, "%ld", (long)r->done);
    snprintf(compressed, sizeof compressed, "%ld", (long)r->compressed);
    char* argv[] = { (char*)DISPLAY_PROGRAM, (char*)r->archivePath, (char*)r->entryName,
                     total, done, compressed, state, nullptr };
    pid_t pid;
    if (posix_spawn(&pid, path, nullptr, nullptr, argv, environ) != 0)
        return;
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}
