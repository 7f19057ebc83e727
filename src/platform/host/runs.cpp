/* The end of a run on the host: leaveRun jumps back to the innermost
 * runGuarded, so that a program that embeds the core gets its run's end
 * back and can start another. Only the core's own frames (plain C, no
 * destructors) lie between the two. */
#include "platform/platform.h"
#include "platform/host/host.h"

#include <setjmp.h>

static jmp_buf* innermost;
static int leavingCode;

int runGuarded(int (*body)(void*), void* context, void (*cleanUp)(void))
{
    jmp_buf here;
    jmp_buf* outer = innermost;
    volatile int code = 0;
    innermost = &here;
    if (setjmp(here) == 0) {
        code = body(context);
    } else {
        code = leavingCode;
        /* An output cut short by the end: nothing of it is kept. */
        discardPendingOutput();
    }
    innermost = outer;
    if (cleanUp)
        cleanUp();
    return code;
}

void leaveRun(int exitCode)
{
    if (!innermost)
        exit(exitCode);
    leavingCode = exitCode;
    longjmp(*innermost, 1);
}
