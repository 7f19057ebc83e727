/* Driver: the run from start to exit, fatal errors, the command line and
 * its switches, the built-in command line, and the console queries.
 * State, all of it for the whole run (its buffers about 1.7 KB):
 * - switches: written by classifyArgument and parseSwitchGroup from the
 *   command line and then the built-in command line, and by the run (switch
 *   * cleared without Y, targetDir set by the install prompt); the flags are
 *   read everywhere through sw(), targetDir by the extractor, fileArgs by
 *   buildFileSpecs, password by the key stream. targetDir, password and
 *   fileArgs point into argv, builtInArgs or installDir.
 * - builtInArgs (82 bytes): the built-in command line, its words ended by
 *   NULs; written once by applyBuiltInCommandLine.
 * - installDir (511 bytes, run.cpp): the directory typed at the install
 *   prompt, with its backslash; written by the prompt only.
 * - ownPath (512 bytes): the module's own path; written at start-up, read
 *   by the processing line, reportFatal, the extractor (never a target) and
 *   the display program. programName points into it.
 * - outputFile, outputFileName (512 bytes): the file being extracted and
 *   its name, NULL and "" when none; written and cleared by the extractor,
 *   read by ExitCleanup, which closes and deletes what is left.
 * - action, verboseList, extractWithPath: settled by the run after the
 *   comment (action is '+' and '-' for the display program's opening and
 *   closing runs); read by the entry loop, the lister, the extractor and the
 *   display program.
 * - filesProcessed, errorCount: raised through countProcessed by the entry
 *   loop and through countError by the extract and test actions; read by
 *   the count line, the lister (its head before the first entry, the
 *   totals) and the end of the run.
 * - signerText (80 bytes): handed to SecurityEnvelopeCheck.
 * - query.cpp keeps one character of standard input read ahead (what
 *   followed a CR that was no CR LF).
 */
#ifndef QEZ_DRIVER_H
#define QEZ_DRIVER_H

#include "platform/clib.h"

enum {
    PATH_SIZE = 512,
    MAX_FILE_ARGS = 64,
    BUILT_IN_ARGS_SIZE = 82,
    INSTALL_DIR_SIZE = 511,
    SIGNER_TEXT_SIZE = 80
};

/* --- Switches -------------------------------------------------------------
 * One flag per letter of "ELTVXABCDFGIJKMNOPSUWYZ*?H"; ? and H share one. */
enum SwitchLetter {
    SW_E, SW_L, SW_T, SW_V, SW_X, SW_A, SW_B, SW_C, SW_D, SW_F, SW_G, SW_I,
    SW_J, SW_K, SW_M, SW_N, SW_O, SW_P, SW_S, SW_U, SW_W, SW_Y, SW_Z,
    SW_STAR, SW_HELP, SWITCH_COUNT
};

struct Switches {
    bool flag[SWITCH_COUNT];
    char switchChar;             /* 0 until the first switch argument */
    bool endOfSwitches;
    const char* password;        /* "" until switch G gives one */
    char* targetDir;             /* "" or a directory prefix (argument text) */
    char* fileArgs[MAX_FILE_ARGS];
    int fileArgCount;
};

extern Switches switches;
inline bool sw(SwitchLetter s) { return switches.flag[s]; }

extern char builtInArgs[BUILT_IN_ARGS_SIZE];

void classifyArgument(char* arg);
void parseSwitchGroup(const char* arg);
/* Answers where the comment is to be shown from. */
const char* applyBuiltInCommandLine(const char* comment);
void showHelp(void);

/* --- Run state ------------------------------------------------------------ */

extern char ownPath[PATH_SIZE];
extern const char* programName;
extern bool bannerPrinted;
extern bool hadArguments;
extern char action;              /* 'E', 'L', 'T'; '+' and '-' for the display */
extern bool verboseList;
extern bool extractWithPath;
extern int16_t filesProcessed;   /* saturates at 32767 */
extern uint16_t errorCount;      /* saturates at 65535 */
extern FILE* outputFile;
extern char outputFileName[PATH_SIZE];
extern char signerText[SIGNER_TEXT_SIZE];

/* The program entry behind main(). */
int runProgram(int argc, char** argv);
void processArchive(void);

void printBanner(void);
/* Prints the message after the banner and ends the process with exit code 1. */
[[noreturn]] void reportFatal(const char* format, ...);
void printComment(const char* text);
/* Switch A: a comment as it stands, except that an ESC that would reprogram
 * the console (key reassignment, string controls) shows as "?". */
void printAnsiComment(const char* text);
/* Prints a name that comes from the archive, console-safe: bytes below 0x20
 * show as "?". Left-aligned and padded with blanks to width (as "%-12s"
 * does; 0 for none); a longer name is printed whole. */
void putName(const char* name, int width);
void ExitCleanup(void);
void CtrlBreakHandler(int signalNumber);
int SecurityEnvelopeCheck(FILE* stream, uint32_t position, char* signer);

void countProcessed(void);
void countError(void);

/* Test and fuzz hook: when set, reportFatal calls it instead of exit(1);
 * it must not return (the fuzz harness jumps back to its loop). */
extern void (*fatalHook)(void);

/* --- Console queries ------------------------------------------------------ */

enum { ANSWER_NO = 0, ANSWER_YES = 1 };

int readLine(char* buffer, int size);
int askYesNoQuit(void);
void trimBlanks(char* text);
void upperCase(char* text);

#endif
