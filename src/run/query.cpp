/* Console queries: one line from standard input, Yes/No/Quit answers, and
 * the small text operations used on typed, given and stored names. */
#include "run/run.h"
#include "platform/platform.h"

/* Standard input is read as a text stream (CR LF arrives as LF), and then a
 * CR left before the LF does not reach the caller either: "y\r\r\n" is "y"
 * on every build. A Ctrl-Z ends the input for good, as in a DOS text
 * stream. */
enum { CTRL_Z = 0x1A };
static int pendingChar = EOF - 1;   /* one character read ahead, if any */
static bool inputEnded;             /* the last readLine met the end before any character */
static bool sawCtrlZ;

void forgetReadAhead(void)
{
    pendingChar = EOF - 1;
    inputEnded = false;
    sawCtrlZ = false;
}

static int readInputChar(void)
{
    if (sawCtrlZ)
        return EOF;
    int c = readConsoleInput();
    if (c == CTRL_Z) {
        sawCtrlZ = true;
        return EOF;
    }
    return c;
}

static int nextInputChar(void)
{
    int c;
    if (pendingChar != EOF - 1) {
        c = pendingChar;
        pendingChar = EOF - 1;
        return c;
    }
    c = readInputChar();
    if (c == '\r') {
        int after = readInputChar();
        if (after == '\n')
            return '\n';
        pendingChar = after;
    }
    return c;
}

int readLine(char* buffer, int size)
{
    if (consoleInputIsRaw())
        reportFatal(MSG_RAW_INPUT);

    int kept = 0;
    bool any = false;
    for (;;) {
        int c = nextInputChar();
        if (c == EOF || c == '\n') {
            inputEnded = c == EOF && !any;
            break;
        }
        any = true;
        if (kept < size - 1)
            buffer[kept++] = (char)c;
    }
    buffer[kept] = 0;
    return kept;
}

/* True when text is a prefix of keyword (and not longer than it). */
static bool abbreviates(const char* text, const char* keyword)
{
    size_t k = strlen(text);
    return k <= strlen(keyword) && memcmp(text, keyword, k) == 0;
}

int askYesNoQuit(void)
{
    char answer[40];
    for (;;) {
        readLine(answer, sizeof answer);
        /* An exhausted input can answer nothing: it counts as Quit. */
        if (inputEnded)
            leaveRun(1);
        char* p = answer;
        while (*p == ' ')
            p++;
        if (*p != 0) {
            upperCase(p);
            if (abbreviates(p, "NO"))
                return ANSWER_NO;
            if (abbreviates(p, "YES"))
                return ANSWER_YES;
            if (abbreviates(p, "QUIT"))
                leaveRun(1);
        }
        putText("Yes, No, or Quit? ");
    }
}

void trimBlanks(char* text)
{
    int end = (int)strlen(text);
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        end--;
    int start = 0;
    while (start < end && (text[start] == ' ' || text[start] == '\t'))
        start++;
    memmove(text, text + start, (size_t)(end - start));
    text[end - start] = 0;
}

void upperCase(char* text)
{
    for (; *text; text++)
        *text = foldLetter(*text);
}

bool equalIgnoringCase(const char* a, const char* b)
{
    for (; *a && foldLetter(*a) == foldLetter(*b); a++, b++) {
    }
    return foldLetter(*a) == foldLetter(*b);
}
