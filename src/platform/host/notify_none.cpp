/* No change queue: what the host keeps of directories holds only while
 * their change times say so. Linked instead of notify.cpp by a build made
 * with QEZ_HOST_INOTIFY off, which runs every extraction test that way. */
#include "platform/host/host.h"

int openChangeQueue(void)
{
    return -1;
}
