/* The change queue of the host's directory knowledge: inotify. A file of
 * its own, so that a build can leave it out (notify_none.cpp). */
#include "platform/host/host.h"

#include <sys/inotify.h>

int openChangeQueue(void)
{
    return inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
}
