/* qezx's wait of whole seconds: the module's own, except while qezx surveys
 * a file itself. The pause after a bad password slows down a person who
 * guesses at the installer's prompt; a survey only finds out where the
 * damage is, after the module's own run has waited already. */
#include "platform/platform.h"
#include "wait.h"

#include <unistd.h>

bool waitsSkipped;

void waitSeconds(unsigned seconds)
{
    fflush(stdout);  /* what was printed shows before the wait */
    if (waitsSkipped)
        return;
    while (seconds > 0)
        seconds = sleep(seconds);
}
