/* The DOS version the host stand-in reports. The module reports DOS 7.10
 * (long names wherever the file system allows them); the test build
 * qezsfx-dos5 is compiled with QEZ_HOST_DOS_VERSION=0x0500. */
#include "platform/platform.h"

#ifndef QEZ_HOST_DOS_VERSION
#define QEZ_HOST_DOS_VERSION 0x070A
#endif

uint16_t dosVersion(void)
{
    return QEZ_HOST_DOS_VERSION;
}
