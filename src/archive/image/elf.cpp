/* The host build's load image beside the MZ executable: the Linux module
 * is an ELF file, which ends where the furthest of its parts ends. */
#include "archive/archive.h"

/* The offset of the byte read next. The headers are read in file order,
 * and a move forward by a few bytes reads over them instead of seeking:
 * on the host every seek of the stream is a system call, even within its
 * buffer. */
static uint32_t at;

static void moveTo(uint32_t offset)
{
    enum { READ_OVER = 256 };
    if (offset >= at && offset - at <= READ_OVER && offset <= 0x7FFFFFFFUL) {
        for (; at < offset; at++)
            readByte();
        return;
    }
    seekTo(offset);
    at = offset;
}

static void skip(uint32_t count) { moveTo(addClamped(at, count)); }

static uint8_t takeByte(void)
{
    at++;
    return readByte();
}

static uint16_t takeWord(void)
{
    at += 2;
    return readWord();
}

static uint32_t takeDword(void)
{
    at += 4;
    return readDword();
}

static uint32_t takeQwordLow(void)
{
    uint32_t low = takeDword();
    if (takeDword() != 0)
        return 0xFFFFFFFFUL;  /* beyond anything a module file holds */
    return low;
}

static uint32_t maxOf(uint32_t a, uint32_t b) { return a > b ? a : b; }

/* The extent of an ELF file: the furthest end of its program segments, its
 * non-NOBITS sections and its section-header table. The stream stands
 * behind the four bytes of the ELF signature. */
static uint32_t elfImageEnd(void)
{
    enum { SHT_NOBITS = 8 };
    at = 4;
    bool wide = takeByte() == 2;  /* ELFCLASS64 */
    uint32_t phOff, shOff;
    uint16_t phSize, phNum, shSize, shNum;
    if (wide) {
        moveTo(0x20);
        phOff = takeQwordLow();
        shOff = takeQwordLow();
        moveTo(0x36);
    } else {
        moveTo(0x1C);
        phOff = takeDword();
        shOff = takeDword();
        moveTo(0x2A);
    }
    phSize = takeWord();
    phNum = takeWord();
    shSize = takeWord();
    shNum = takeWord();

    uint32_t end = addClamped(shOff, (uint32_t)shSize * shNum);
    for (uint16_t i = 0; i < phNum; i++) {
        moveTo(addClamped(phOff, (uint32_t)i * phSize));
        uint32_t offset, fileSize;
        if (wide) {
            skip(8);
            offset = takeQwordLow();
            skip(16);
            fileSize = takeQwordLow();
        } else {
            skip(4);
            offset = takeDword();
            skip(8);
            fileSize = takeDword();
        }
        end = maxOf(end, addClamped(offset, fileSize));
    }
    for (uint16_t i = 0; i < shNum; i++) {
        moveTo(addClamped(shOff, (uint32_t)i * shSize));
        skip(4);
        uint32_t type = takeDword();
        uint32_t offset, size;
        if (wide) {
            skip(16);
            offset = takeQwordLow();
            size = takeQwordLow();
        } else {
            skip(8);
            offset = takeDword();
            size = takeDword();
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
