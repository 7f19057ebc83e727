/* Driver: the run from start to exit, the command line and its switches,
 * the built-in command line, and every way out (exit clean-up, Ctrl-Break).
 * The top of the core: it may call everything below it.
 * State, about 0.7 KB (the switches and the rest of the run state are in
 * run/run.h):
 * - builtInArgs (82 bytes): the built-in command line, its words ended by
 *   NULs; written once by applyBuiltInCommandLine. Switch texts and file
 *   arguments may point into it.
 * - installDir (511 bytes, run.cpp): the directory typed at the install
 *   prompt, with its backslash; written by the prompt only.
 * - signerText (80 bytes): handed to SecurityEnvelopeCheck.
 */
#ifndef QEZ_DRIVER_H
#define QEZ_DRIVER_H

#include "format/qez.h"
#include "run/run.h"

/* BUILT_IN_ARGS_SIZE is in format/qez.h, beside the other limits of what the
 * module keeps of a header. */
enum {
    INSTALL_DIR_SIZE = 511,
    SIGNER_TEXT_SIZE = 80
};

extern char builtInArgs[BUILT_IN_ARGS_SIZE];
extern char signerText[SIGNER_TEXT_SIZE];

void classifyArgument(char* arg);
void parseSwitchGroup(const char* arg);
/* Answers where the comment is to be shown from. */
const char* applyBuiltInCommandLine(const char* comment);
void showHelp(void);

/* The program entry behind main(). */
int runProgram(int argc, char** argv);
/* Puts the whole core back to how a run starts, each layer through its own
 * reset: run, fs, archive, progress, entries. Two layers need none: the
 * decoder keeps nothing from one entry to the next (each entry's start sets
 * its bit input, block count and key position), and the driver's texts are
 * reached only through the switches, which the run's reset clears. It lives
 * here, at the top, because only the top may call every layer; the program
 * calls it first, the unit tests and the fuzz harnesses before each case. */
void resetCoreState(void);
void processArchive(void);

void ExitCleanup(void);
void CtrlBreakHandler(int signalNumber);
int SecurityEnvelopeCheck(FILE* stream, uint32_t position, char* signer);

#endif
