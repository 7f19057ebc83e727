/* The QEZ layout facts that are code: DOS date-time text, hosts. The CRC-32
 * update is in archive/crc/, one file for each build. */
#include "archive/archive.h"

uint32_t runningCrc;

void formatDosTimestamp(char* out, uint32_t t)
{
    /* Fields are shown as they stand, without range checks: always 19 characters. */
    snprintf(out, 20, "%04u-%02u-%02u %02u:%02u:%02u",
             (unsigned)((t >> 25) + 1980), (unsigned)((t >> 21) & 0x0F),
             (unsigned)((t >> 16) & 0x1F), (unsigned)((t >> 11) & 0x1F),
             (unsigned)((t >> 5) & 0x3F), (unsigned)((t & 0x1F) * 2));
}

/* Hosts whose names keep all 8 bits and get their base position worked out
 * again; ended by -1 and searched in order. */
static const int16_t nativeHosts[] = { HOST_MSDOS, HOST_WIN95, -1 };

bool isNativeHost(uint16_t hostOs)
{
    for (const int16_t* h = nativeHosts; *h != -1; h++)
        if ((uint16_t)*h == hostOs)
            return true;
    return false;
}

const char* const hostNames[HOST_NAME_COUNT] = {
    "MS-DOS", "PRIMOS", "UNIX", "AMIGA", "MAC-OS", "OS/2",
    "APPLE GS", "ATARI ST", "NEXT", "VAX VMS", "WIN95"
};
