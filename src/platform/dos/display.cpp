/* The display program, run through the command processor that COMSPEC
 * names: the command tail is the switch character, "c", a blank, the
 * command text (with its own carriage return) and a closing carriage
 * return, which must fit the 128 bytes of a DOS command tail.
 *
 * The command processor reads more into a text than its name: "|", "<"
 * and ">" make pipes and redirections, "%" expands variables and some
 * replacements treat "^" and "&" specially. The text holds an entry name
 * from the archive, so it is run only when every character of it is one
 * that legal DOS names and the numbers use. */
#include "platform/platform.h"
#include "platform/dos/dos.h"

enum { MAX_COMMAND_TEXT = 123, COMSPEC_SIZE = 128 };

static bool harmless(uint8_t c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c >= 0x80)
        return true;
    return c != 0 && strchr(" \\:._-+$~!#@'", c) != NULL;
}

/* Answers true when the text (without its final carriage return) may go to
 * the command processor. */
static bool safeCommandText(const char* text, unsigned length)
{
    if (length > 0 && text[length - 1] == '\r')
        length--;
    for (unsigned i = 0; i < length; i++)
        if (!harmless((uint8_t)text[i]))
            return false;
    return true;
}

struct __attribute__((packed)) ExecBlock {
    uint16_t environment;      /* 0: a copy of ours */
    uint16_t tailOffset, tailSegment;
    uint16_t fcb1Offset, fcb1Segment;
    uint16_t fcb2Offset, fcb2Segment;
};

static char switchCharacter(void)
{
    Int21 r = { 0x3700, 0, 0, 0, 0, 0 };
    int21(r);
    return (r.ax & 0xFF) == 0 ? (char)r.dx : '/';
}

void runDisplayProgram(const char* commandText, unsigned commandLength, const DisplayReport*)
{
    static char comspec[COMSPEC_SIZE];
    static char tail[128];
    static uint8_t blankFcb[37];

    fflush(stdout);
    if (commandLength == 0 || commandLength > MAX_COMMAND_TEXT || strlen(commandText) != commandLength)
        return;
    if (!safeCommandText(commandText, commandLength))
        return;
    if (!environmentValue("COMSPEC", comspec, sizeof comspec) || comspec[0] == 0)
        return;

    unsigned n = 0;
    tail[++n] = switchCharacter();
    tail[++n] = 'c';
    tail[++n] = ' ';
    memcpy(tail + n + 1, commandText, commandLength);
    n += commandLength;
    tail[n + 1] = '\r';
    /* The length counts the characters before the first carriage return. */
    tail[0] = (char)(commandText[commandLength - 1] == '\r' ? n - 1 : n);

    ExecBlock block = { 0, nearOffset(tail), dosDataSegment, nearOffset(blankFcb), dosDataSegment,
                        nearOffset(blankFcb), dosDataSegment };
    dosExec(comspec, &block);
}
