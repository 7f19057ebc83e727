/* The wait of whole seconds on the host, in a file of its own: the fuzz
 * build links a wait that returns at once in its place. */
#include "platform/platform.h"

#include <unistd.h>

void waitSeconds(unsigned seconds)
{
    fflush(stdout);  /* what was printed shows before the wait */
    while (seconds > 0)
        seconds = sleep(seconds);
}
