/* The host build's load image beside the MZ executable: the Linux module
 * is an ELF file, which ends where the furthest of its parts ends. */
#include "archive/archive.h"

static uint32_t readQwordLow(void)
{
    uint32_t low = readDword();
    if (readDword() != 0)
        return 0xFFFFFFFFUL;  /* beyond anything a module file holds */
    return low;
}

static uint32_t maxOf(uint32_t a, uint32_t b) { return a > b ? a : b; }

/* The extent of an ELF file: the furthest end of its program segments, its
 * non-NOBITS sections and its section-header table. */
static uint32_t elfImageEnd(void)
{
    enum { SHT_NOBITS = 8 };
    seekTo(4);
    bool wide = readByte() == 2;  /* ELFCLASS64 */
    uint32_t phOff, shOff;
    uint16_t phSize, phNum, shSize, shNum;
    if (wide) {
        seekTo(0x20);
        phOff = readQwordLow();
        shOff = readQwordLow();
        seekTo(0x36);
    } else {
        seekTo(0x1C);
        phOff = readDword();
        shOff = readDword();
        seekTo(0x2A);
    }
    phSize = readWord();
    phNum = readWord();
    shSize = readWord();
    shNum = readWord();

    uint32_t end = addClamped(shOff, (uint32_t)shSize * shNum);
    for (uint16_t i = 0; i < phNum; i++) {
        seekTo(addClamped(phOff, (uint32_t)i * phSize));
        uint32_t offset, fileSize;
        if (wide) {
            seekForward(8);
            offset = readQwordLow();
            seekForward(16);
            fileSize = readQwordLow();
        } else {
            seekForward(4);
            offset = readDword();
            seekForward(8);
            fileSize = readDword();
        }
        end = maxOf(end, addClamped(offset, fileSize));
    }
    for (uint16_t i = 0; i < shNum; i++) {
        seekTo(addClamped(shOff, (uint32_t)i * shSize));
        seekForward(4);
        uint32_t type = readDword();
        uint32_t offset, size;
        if (wide) {
            seekForward(16);
            offset = readQwordLow();
            size = readQwordLow();
        } else {
            seekForward(8);
            offset = readDword();
            size = readDword();
        }
        if (type != SHT_NOBITS)
            end = maxOf(end, addClamped(offset, size));
    }
    return end;
}

uint32_t foreignImageEnd(uint8_t b0, uint8_t b1)
{
    if (b0 == 0x7F && b1 == 'E' && readByte() == 'L' && readByte() == 'F')
        return elfImageEnd();
    /* A file that is no executable is a bare archive: searched from its
     * first byte. */
    return 0;
}
