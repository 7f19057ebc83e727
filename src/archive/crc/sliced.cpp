/* CRC-32 of the host build: runs of 64 bytes and more are folded with
 * carry-less multiplication where the build and the processor have it
 * (crcFold); the rest, and every run elsewhere, is sliced by 16: sixteen tables of 1 KB, table k moving a
 * byte's remainder on by k further zero bytes, fold 16 bytes per step with
 * 16 independent look-ups. */
#include "archive/archive.h"

#include "archive/crc/fold.h"

enum { CRC_POLY = 0xEDB88320UL, SLICES = 16 };
static uint32_t crcTables[SLICES][256];

void crcInit(void)
{
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int k = 0; k < 8; k++)
            c = (c & 1) ? (c >> 1) ^ CRC_POLY : c >> 1;
        crcTables[0][i] = c;
    }
    for (unsigned k = 1; k < SLICES; k++)
        for (unsigned i = 0; i < 256; i++) {
            uint32_t c = crcTables[k - 1][i];
            crcTables[k][i] = (c >> 8) ^ crcTables[0][c & 0xFF];
        }
    crcFoldInit();
}

static inline uint32_t load32(const uint8_t* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void crcUpdate(const uint8_t* bytes, uint16_t count)
{
    const uint32_t (*t)[256] = crcTables;
    uint32_t crc = runningCrc;
    unsigned folded = crcFold(&crc, bytes, count);
    bytes += folded;
    count = (uint16_t)(count - folded);
    for (; count >= SLICES; count -= SLICES, bytes += SLICES) {
        uint32_t a = load32(bytes) ^ crc, b = load32(bytes + 4);
        uint32_t c = load32(bytes + 8), d = load32(bytes + 12);
        crc = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
              t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
              t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
              t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
    }
    while (count--)
        crc = t[0][(crc ^ *bytes++) & 0xFF] ^ (crc >> 8);
    runningCrc = crc;
}
