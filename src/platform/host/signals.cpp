/* Ctrl-Break on the host: SIGINT, and SIGQUIT, SIGTERM, SIGHUP and SIGPIPE
 * the same way. A signal that was ignored when the run started (nohup, a
 * job started in the background by a script) stays ignored. The handler is
 * made of async-signal-safe calls only: it does what the core's break
 * handler does (what standard output still holds, the message, later
 * signals ignored, the temporary output file removed, standard output
 * restored, exit code 1) without touching stdio.
 *
 * Standard output to a terminal is unbuffered, as the DOS console is.
 * Into a file or a pipe it is written in large blocks from a buffer of
 * ours; it is written out before standard input is read, before the
 * display program runs, before a wait, at exit, and by the break handler,
 * so that nothing printed is lost. */
#include "platform/platform.h"
#include "platform/host/host.h"

#include <signal.h>
#include <unistd.h>

static const int BREAK_SIGNALS[] = { SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE };

static char consoleBuffer[16384];
static bool consoleBuffered;

void writePendingConsole(void)
{
    if (!consoleBuffered)
        return;
    /* The part of the buffer that stdio holds and has not written. */
    const char* from = stdout->_IO_write_base;
    const char* to = stdout->_IO_write_ptr;
    if (from < consoleBuffer || to > consoleBuffer + sizeof consoleBuffer || to < from)
        return;
    while (from < to) {
        ssize_t n = write(1, from, (size_t)(to - from));
        if (n <= 0)
            return;
        from += n;
    }
    stdout->_IO_write_ptr = stdout->_IO_write_base;
}

static void onBreak(int)
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    for (int s : BREAK_SIGNALS)
        sigaction(s, &ignore, nullptr);

    writePendingConsole();
    static const char message[] = "\nBreak signaled!\n";
    ssize_t ignored = write(1, message, sizeof message - 1);
    (void)ignored;
    if (pendingOutput.dirFd != -1 && pendingOutput.temporary[0])
        unlinkat(pendingOutput.dirFd, (const char*)pendingOutput.temporary, 0);
    if (savedStdout >= 0)
        dup2(savedStdout, 1);
    _exit(1);
}

void installBreakHandler(void (*)(int))
{
    /* Once a process: a host program may start many runs, and standard
     * output's buffer is chosen before anything is written. */
    static bool installed;
    if (installed)
        return;
    installed = true;
    if (isatty(1)) {
        setvbuf(stdout, nullptr, _IONBF, 0);
    } else {
        setvbuf(stdout, consoleBuffer, _IOFBF, sizeof consoleBuffer);
        consoleBuffered = true;
    }
    /* A file-size limit makes a write fail, as a full disk does on DOS,
     * instead of ending the process around the clean-up. */
    signal(SIGXFSZ, SIG_IGN);
    struct sigaction action = {};
    action.sa_handler = onBreak;
    sigfillset(&action.sa_mask);
    for (int s : BREAK_SIGNALS) {
        struct sigaction before;
        if (sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        sigaction(s, &action, nullptr);
    }
}
