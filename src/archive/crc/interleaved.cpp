/* CRC-32 with one 1 KB table, a look-up per byte: the DOS build's update. */
#include "archive/archive.h"

static uint32_t crcTable[256];

/* Long runs are folded in as four interleaved parts, so that the four table
 * look-ups of a step do not wait for one another, and the parts' registers
 * are then joined: the register after A followed by B is the register
 * after A moved on by |B| zero bytes, XOR the register after B alone from
 * 0. Moving on by n zero bytes is a product with x^(8n) modulo the
 * polynomial (bit 31 holds x^0). Costs 80 bytes of powers of x. */
enum { CRC_POLY = 0xEDB88320UL, CRC_SPLIT_MIN = 1024, CRC_POWERS = 20 };
static uint32_t crcPowers[CRC_POWERS];    /* x^(2^k) */

static uint32_t crcMultiply(uint32_t a, uint32_t b)
{
    uint32_t product = 0;
    for (uint32_t m = 0x80000000UL; m != 0; m >>= 1) {
        if (a & m)
            product ^= b;
        b = (b & 1) ? (b >> 1) ^ CRC_POLY : b >> 1;
    }
    return product;
}

/* x^(8n) for n below 65,536. */
static uint32_t crcZeroBytes(uint32_t n)
{
    uint32_t p = 0x80000000UL;
    for (unsigned k = 3; n != 0; n >>= 1, k++)
        if (n & 1)
            p = crcMultiply(crcPowers[k], p);
    return p;
}

void crcInit(void)
{
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int k = 0; k < 8; k++)
            c = (c & 1) ? (c >> 1) ^ CRC_POLY : c >> 1;
        crcTable[i] = c;
    }
    crcPowers[0] = 0x40000000UL;   /* x^1 */
    for (unsigned k = 1; k < CRC_POWERS; k++)
        crcPowers[k] = crcMultiply(crcPowers[k - 1], crcPowers[k - 1]);
}

void crcUpdate(const uint8_t* bytes, uint16_t count)
{
    uint32_t crc = runningCrc;
    if (count >= CRC_SPLIT_MIN) {
        /* The moves for the last count seen: runs are mostly whole windows. */
        static uint16_t lastCount;
        static uint32_t shift[3];
        uint16_t q = (uint16_t)(count / 4);
        uint16_t tail = (uint16_t)(count - 4 * q);
        if (count != lastCount) {
            shift[0] = crcZeroBytes(3u * q + tail);
            shift[1] = crcZeroBytes(2u * q + tail);
            shift[2] = crcZeroBytes((uint32_t)q + tail);
            lastCount = count;
        }
        const uint8_t* p1 = bytes + q;
        const uint8_t* p2 = p1 + q;
        const uint8_t* p3 = p2 + q;
        uint32_t c1 = 0, c2 = 0, c3 = 0;
        for (uint16_t i = 0; i < q; i++) {
            crc = crcTable[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
            c1 = crcTable[(c1 ^ p1[i]) & 0xFF] ^ (c1 >> 8);
            c2 = crcTable[(c2 ^ p2[i]) & 0xFF] ^ (c2 >> 8);
            c3 = crcTable[(c3 ^ p3[i]) & 0xFF] ^ (c3 >> 8);
        }
        for (uint16_t i = 0; i < tail; i++)
            c3 = crcTable[(c3 ^ p3[q + i]) & 0xFF] ^ (c3 >> 8);
        runningCrc = crcMultiply(shift[0], crc) ^ crcMultiply(shift[1], c1) ^
                     crcMultiply(shift[2], c2) ^ c3;
        return;
    }
    while (count--)
        crc = crcTable[(crc ^ *bytes++) & 0xFF] ^ (crc >> 8);
    runningCrc = crc;
}
