/* The command line: sorting arguments into switches, the target directory
 * and file arguments; the built-in command line; the help text. */
#include "driver/driver.h"
#include "fs/fs.h"
#include "platform/platform.h"

char builtInArgs[BUILT_IN_ARGS_SIZE];

/* Position i of a letter here is its SwitchLetter; ? and H share a flag. */
static const char SWITCH_TABLE[] = "ELTVXABCDFGIJKMNOPSUWYZ*?H";

static int switchIndex(char letter)
{
    for (int i = 0; SWITCH_TABLE[i]; i++)
        if (SWITCH_TABLE[i] == letter)
            return i < SW_HELP ? i : SW_HELP;
    return -1;
}

void parseSwitchGroup(const char* arg)
{
    if (arg[1] == arg[0] && arg[2] == 0) {
        switches.endOfSwitches = true;
        return;
    }
    for (const char* p = arg + 1; *p; p++) {
        char letter = foldLetter(*p);
        int index = switchIndex(letter);
        if (index < 0) {
            printBanner();
            /* The letter may come from the archive's built-in command line. */
            printText("Bad switch or command: %c\n\n", (uint8_t)letter < 0x20 ? '?' : letter);
            showHelp();
            leaveRun(1);
        }
        switches.flag[index] = true;
        if (index == SW_G && p[1] != 0) {
            switches.password = p + 1;
            break;
        }
    }
    if (switches.flag[SW_STAR] && !switches.flag[SW_D])
        switches.flag[SW_STAR] = false;
}

void classifyArgument(char* arg)
{
    if (!switches.endOfSwitches) {
        if (switches.switchChar == 0 && isSwitchCharacter(arg[0])) {
            switches.switchChar = arg[0];
            parseSwitchGroup(arg);
            return;
        }
        if (switches.switchChar != 0 && arg[0] == switches.switchChar) {
            parseSwitchGroup(arg);
            return;
        }
    }

    /* A name. Its last character that is not a blank decides whether it is
     * the target directory; an empty or blank-only argument is ignored. */
    int last = (int)strlen(arg) - 1;
    while (last >= 0 && arg[last] == ' ')
        last--;
    if (last < 0)
        return;
    char c = arg[last];
    if (switches.fileArgCount == 0 && switches.targetDir[0] == 0 &&
        isPathPartEnd(c)) {
        switches.targetDir = arg;
        return;
    }
    if (switches.fileArgCount >= MAX_FILE_ARGS)
        reportFatal(MSG_TOO_MANY_ARGUMENTS);
    switches.fileArgs[switches.fileArgCount++] = arg;
}

/* A line ends at a line feed, or at a carriage return right before one (a
 * comment written with CR LF line ends): such a CR is neither an argument
 * character nor counted toward the line's 80. */
static bool endsLine(const char* p)
{
    return p[0] == '\n' || (p[0] == '\r' && p[1] == '\n');
}

const char* applyBuiltInCommandLine(const char* comment)
{
    if (comment[0] != BUILT_IN_MARK[0] || comment[1] != BUILT_IN_MARK[1])
        return comment;

    const char* from = comment + BUILT_IN_MARK_LENGTH;
    int n = 0;
    while (n < BUILT_IN_ARGS_SIZE - 2 && from[n] != 0 && !endsLine(from + n)) {
        builtInArgs[n] = from[n] == ' ' ? 0 : from[n];
        n++;
    }
    builtInArgs[n] = 0;
    builtInArgs[n + 1] = 0;

    for (int i = 0; i < n; i++) {
        if (builtInArgs[i] != 0 && (i == 0 || builtInArgs[i - 1] == 0))
            classifyArgument(builtInArgs + i);
    }

    const char* rest = from + n;
    if (rest[0] == '\r' && rest[1] == '\n')
        rest++;
    return *rest == '\n' ? rest + 1 : rest;
}

static const char* const HELP_LINES[] = {
    "",
    "Commands:",
    "e: Extract files                   v: Verbosely list contents",
    "l: List contents                   x: eXtract files with pathname (default)",
    "t: Test contents",
    "",
    "Switches:",
    "a: show ANSI comments              m: Make directories",
    "b: prompt for directory            n: only New files",
    "c: skip time stamp Check           o: Overwrite files",
    "d: display program option          p: match with Pathname",
    "f: Freshen existing files          s: skip Security check",
    "g: unGarble with password          u: Update files",
    "i: no progress Indicator           w: skip extract prompt",
    "j: process Win95 archive           y: assume Yes on queries",
    "k: long extract messages",
    "",
    "For information about the self-extracting portion of this software, contact:",
    "The QEZSFX developers, 26 Window Lane, Huffman Bay, QZ 26624",
    "DO NOT contact us concerning the application that you are installing.",
};

void showHelp(void)
{
    putText("Usage: QEZSFX [-command] [-switch(s)] [directory\\] [file(s)]\n");
    for (unsigned i = 0; i < sizeof HELP_LINES / sizeof HELP_LINES[0]; i++) {
        putText(HELP_LINES[i]);
        putChar('\n');
    }
}
