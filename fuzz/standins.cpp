// Fuzz-only stand-ins for host services: no real waits.
#include "platform/platform.h"

void waitSeconds(unsigned) {}
