/* The wait of whole seconds on the host, in a file of its own: the fuzz
 * build links a wait that returns at once in its place. */
#include "platform/platform.h"

#include <unistd.h>

void waitSeconds(unsigned seconds)
{
    while (seconds > 0)
        seconds = sleep(seconds);
}
