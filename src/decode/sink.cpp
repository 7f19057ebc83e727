/* The output sink, the password key stream and the stored copy. Owns the
 * key stream cursor; the stored copy's chunk is workBuffer. */
#include "decode/decode.h"
#include "archive/archive.h"
#include "progress/progress.h"
#include "run/run.h"

/* Index in the password of the character that the next key byte uses. */
static uint16_t garbleCursor;

void outputWrite(const uint8_t* bytes, uint16_t count)
{
    /* The CRC covers the data as decoded, before any stripping. */
    crcUpdate(bytes, count);
    if (!outputFile)
        return;
    if (header.fileType == FT_TEXT) {
        uint8_t keep = header.hostOs != HOST_MSDOS ? 0x7F : 0xFF;
        for (uint16_t i = 0; i < count; i++)
            if (fputc(bytes[i] & keep, outputFile) == EOF)
                reportFatal(MSG_CANT_WRITE);
        return;
    }
    if (fwrite(bytes, 1, count, outputFile) != count)
        reportFatal(MSG_CANT_WRITE);
}

void garbleRestart(void)
{
    garbleCursor = 0;
}

uint8_t garbleNextKey(void)
{
    const char* password = switches.password;
    uint8_t key = (uint8_t)(header.passwordModifier + (uint8_t)password[garbleCursor]);
    /* The cursor never steps past the NUL, not even for an empty password. */
    if (password[garbleCursor] != 0)
        garbleCursor++;
    if (password[garbleCursor] == 0)
        garbleCursor = 0;
    return key;
}

void copyStored(void)
{
    int32_t done = 0;
    showProgress(0);
    while ((int32_t)header.compressedSize > 0) {
        uint16_t n = header.compressedSize < WINDOW_SIZE ? (uint16_t)header.compressedSize
                                                          : (uint16_t)WINDOW_SIZE;
        if (fread(workBuffer, 1, n, archiveStream) != n)
            reportFatal(MSG_CANT_READ);
        if (header.garbled)
            for (uint16_t i = 0; i < n; i++)
                workBuffer[i] ^= garbleNextKey();
        outputWrite(workBuffer, n);
        header.compressedSize -= n;
        done += n;
        showProgress(done);
    }
}
