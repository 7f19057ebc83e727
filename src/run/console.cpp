/* The console: where every byte the module shows goes (the platform's
 * standard output, or the caller's sink) and where answers come from; and
 * what the user sees of the archive's own texts: the banner, fatal errors,
 * comments and names made safe for the console. */
#include "run/run.h"
#include "platform/platform.h"

/* The caller's console, or NULL for the platform's; kept across runs. */
static const ConsoleIo* callerConsole;
/* Switch *: the caller's sink gets nothing more (the platform's standard
 * output is put on NUL instead). */
static bool consoleDiscarded;

const char* fatalMessage;
char* fatalTextBuffer;
unsigned fatalTextSize;

void setConsole(const ConsoleIo* io)
{
    callerConsole = io;
}

bool consoleIsCallers(void)
{
    return callerConsole != NULL;
}

void resetConsoleState(void)
{
    consoleDiscarded = false;
    fatalMessage = NULL;
    fatalTextBuffer = NULL;
    fatalTextSize = 0;
}

void putBytes(const char* bytes, unsigned length)
{
    if (!callerConsole)
        fwrite(bytes, 1, length, stdout);
    else if (!consoleDiscarded)
        callerConsole->write(callerConsole->context, bytes, length);
}

void putText(const char* text)
{
    putBytes(text, (unsigned)strlen(text));
}

void putChar(char c)
{
    /* The stream's own character call: a console device is written at the
     * line's end, not at every character. */
    if (!callerConsole)
        fputc(c, stdout);
    else
        putBytes(&c, 1);
}

/* Formatted for a caller's sink: the longest text formatted is a path of
 * PATH_SIZE - 1 bytes with its lead. Apart from printTextTo, so that the
 * buffer is on the stack only while a caller's sink gets a text. */
enum { FORMATTED_SIZE = PATH_SIZE + 128 };

QEZ_NOINLINE static void formatToCaller(const char* format, va_list args)
{
    char text[FORMATTED_SIZE];
    int n = vsnprintf(text, sizeof text, format, args);
    if (n > 0)
        putBytes(text, (unsigned)n < sizeof text ? (unsigned)n : (unsigned)sizeof text - 1);
}

static void printTextTo(const char* format, va_list args)
{
    if (callerConsole)
        formatToCaller(format, args);
    else
        vprintf(format, args);
}

void printText(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    printTextTo(format, args);
    va_end(args);
}

int readConsoleInput(void)
{
    if (callerConsole && callerConsole->read)
        return callerConsole->read(callerConsole->context);
    return readStandardInput();
}

bool consoleShowsIndicator(void)
{
    return !callerConsole || !callerConsole->withoutIndicator;
}

bool consoleInputIsRaw(void)
{
    if (callerConsole && callerConsole->read)
        return false;
    uint16_t info;
    if (stdinDeviceInfo(&info) != 0)
        info = 0xFFFF;
    return (info & 0x80) && (info & 0x20);
}

void consoleToNul(void)
{
    if (callerConsole)
        consoleDiscarded = true;
    else
        stdoutToNul();
}

void consoleBack(void)
{
    if (callerConsole)
        consoleDiscarded = false;
    else
        stdoutToConsole();
}

void printBanner(void)
{
    printText(BANNER_LINE, programName);
    putText(BANNER_NOTICE);
}

void printHead(void)
{
    printBanner();
    printText("Processing archive: %s\n", ownPath);
    bannerPrinted = true;
}

void reportFatal(const char* format, ...)
{
    if (!bannerPrinted)
        printHead();
    fatalMessage = format;
    va_list args;
    va_start(args, format);
    putChar('\n');
    if (fatalTextBuffer) {
        vsnprintf(fatalTextBuffer, fatalTextSize, format, args);
        putText(fatalTextBuffer);
    } else {
        printTextTo(format, args);
    }
    putChar('\n');
    va_end(args);
    leaveRun(1);
}

void printComment(const char* text)
{
    for (const uint8_t* p = (const uint8_t*)text; *p; p++) {
        uint8_t c = *p;
        putChar(c < 0x20 && c != '\t' && c != '\n' && c != '\r' ? '?' : (char)c);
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
        putChar(*p == 0x1B && reprogramsConsole(p) ? '?' : (char)*p);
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
            putBytes(chunk, used);
            used = 0;
        }
    }
    if (used)
        putBytes(chunk, used);
}

void putNameLine(const char* lead, const char* name)
{
    putText(lead);
    putName(name, 0);
    putChar('\n');
}
