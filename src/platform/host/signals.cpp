/* Ctrl-Break on the host: SIGINT, and SIGTERM, SIGHUP and SIGPIPE the same
 * way. The handler is made of async-signal-safe calls only: it does what
 * the core's break handler does (message, later signals ignored, the partly
 * written output file removed, standard output restored, exit code 1)
 * without touching stdio. Standard output is unbuffered so that nothing
 * printed before the break is lost, as on the DOS console. */
#include "platform/platform.h"
#include "platform/host/host.h"

#include <signal.h>
#include <unistd.h>

static const int BREAK_SIGNALS[] = { SIGINT, SIGTERM, SIGHUP, SIGPIPE };

static void onBreak(int)
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    for (int s : BREAK_SIGNALS)
        sigaction(s, &ignore, nullptr);

    static const char message[] = "\nBreak signaled!\n";
    ssize_t ignored = write(1, message, sizeof message - 1);
    (void)ignored;
    if (pendingOutputPath[0])
        unlink(pendingOutputPath);
    if (savedStdout >= 0)
        dup2(savedStdout, 1);
    _exit(1);
}

void installBreakHandler(void (*)(int))
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    /* A file-size limit makes a write fail, as a full disk does on DOS,
     * instead of ending the process around the clean-up. */
    signal(SIGXFSZ, SIG_IGN);
    struct sigaction action = {};
    action.sa_handler = onBreak;
    sigfillset(&action.sa_mask);
    for (int s : BREAK_SIGNALS)
        sigaction(s, &action, nullptr);
}
