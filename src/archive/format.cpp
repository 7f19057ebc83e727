/* The QEZ layout facts that are code: CRC-32, DOS date-time text, hosts. */
#include "archive/archive.h"

uint32_t crcTable[256];
uint32_t runningCrc;

void crcInit(void)
{
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int k = 0; k < 8; k++)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320UL : c >> 1;
        crcTable[i] = c;
    }
}

void crcUpdate(const uint8_t* bytes, uint16_t count)
{
    uint32_t crc = runningCrc;
    while (count--)
        crc = crcTable[(crc ^ *bytes++) & 0xFF] ^ (crc >> 8);
    runningCrc = crc;
}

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
