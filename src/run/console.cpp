/* What the user sees of the archive's own texts: the banner, fatal errors,
 * comments and names made safe for the console. */
#include "run/run.h"

void (*fatalHook)(void);

void printBanner(void)
{
    printf("QEZSFX 2.60 - QEZ Archive Self-Extractor. %s -? for help.\n", programName);
    fputs("Copyright (c) 2026 The QEZSFX developers. Free to distribute with any archive.\n\n",
          stdout);
}

void printHead(void)
{
    printBanner();
    printf("Processing archive: %s\n", ownPath);
    bannerPrinted = true;
}

void reportFatal(const char* format, ...)
{
    if (!bannerPrinted)
        printHead();
    va_list args;
    va_start(args, format);
    fputc('\n', stdout);
    vprintf(format, args);
    fputc('\n', stdout);
    va_end(args);
    if (fatalHook)
        fatalHook();
    exit(1);
}

void printComment(const char* text)
{
    for (const uint8_t* p = (const uint8_t*)text; *p; p++) {
        uint8_t c = *p;
        fputc(c < 0x20 && c != '\t' && c != '\n' && c != '\r' ? '?' : c, stdout);
    }
}

/* An ESC that would start a sequence able to reprogram the console: ANSI
 * key reassignment (ESC [ ... p, parameters may hold quoted strings) and the
 * string controls ESC ], ESC P, ESC _ and ESC ^. A sequence still open at
 * the comment's end counts too: the output that follows (a name, say)
 * could finish it. */
static bool reprogramsConsole(const uint8_t* esc)
{
    uint8_t next = esc[1];
    if (next == 0 || next == ']' || next == 'P' || next == '_' || next == '^')
        return true;
    if (next != '[')
        return false;
    const uint8_t* p = esc + 2;
    for (;;) {
        if (*p == '"') {
            p++;
            while (*p && *p != '"')
                p++;
            if (!*p)
                return true;
            p++;
        } else if (*p >= 0x20 && *p <= 0x3F) {
            p++;  /* parameters, separators and intermediates */
        } else {
            return *p == 'p' || *p == 0;
        }
    }
}

void printAnsiComment(const char* text)
{
    for (const uint8_t* p = (const uint8_t*)text; *p; p++)
        fputc(*p == 0x1B && reprogramsConsole(p) ? '?' : *p, stdout);
}

void putName(const char* name, int width)
{
    /* Written in chunks: standard output may be unbuffered. */
    char chunk[64];
    unsigned used = 0;
    int n = 0;
    for (const uint8_t* p = (const uint8_t*)name; *p || n < width; n++) {
        char c = ' ';
        if (*p) {
            c = *p < 0x20 ? '?' : (char)*p;
            p++;
        }
        chunk[used++] = c;
        if (used == sizeof chunk) {
            fwrite(chunk, 1, used, stdout);
            used = 0;
        }
    }
    if (used)
        fwrite(chunk, 1, used, stdout);
}

void putNameLine(const char* lead, const char* name)
{
    fputs(lead, stdout);
    putName(name, 0);
    fputc('\n', stdout);
}
