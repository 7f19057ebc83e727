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

/* --- The entry -------------------------------------------------------------
 * runModule is the one way to run the module: the program's main() and
 * every host program that runs the core within itself (qezx, qezpack's
 * read-back test, the fuzz targets, the tests) call it. It resets the
 * core, runs the whole sequence for argv (argv[0] is not looked at) over
 * ownFile (NULL: the running program's own file), and answers the exit
 * code. The console is the caller's choice (setConsole, run/run.h).
 *
 * How a run ends: on DOS every early end (a fatal error, No or Quit, a bad
 * switch, Ctrl-Break) ends the process through exit(), with the exit
 * clean-up as an exit handler, as the module always has. On the host an
 * early end comes back here: the clean-up (an output file cut short
 * removed, the archive closed, standard output back from NUL) is done
 * before runModule answers, and the next run may follow.
 *
 * Breaks: a run on the platform's console installs the module's break
 * handler (on the host, once a process: SIGINT and its kin end the process
 * after the same clean-up, platform/host/signals.cpp). A run on a caller's
 * console leaves the signals to the caller, which may install the module's
 * handler itself (installBreakHandler with CtrlBreakHandler, as qezx does)
 * or keep its own (qezpack).
 *
 * outcome, when given, is filled with how the run ended; NULL for none. */
enum { FATAL_TEXT_SIZE = PATH_SIZE + 128 };

struct RunOutcome {
    int exitCode;
    uint32_t filesProcessed;     /* entries listed, tested or extracted */
    uint16_t errors;             /* per-entry errors (countError: data errors and the like) */
    uint16_t skippedScrambled;   /* entries refused as encrypted, without switch G */
    uint16_t unmatchedSpecs;     /* file specs that selected no entry the run read */
    bool fatal;                  /* ended through reportFatal */
    const char* fatalMessage;    /* then its message: one of run/run.h's MSG_ texts */
    char fatalText[FATAL_TEXT_SIZE];  /* and the message as printed, "" for none */
    bool finished;               /* the run reached its end (the count line, no errors) */
    bool helpShown;              /* switch ? or H: the help, nothing else */
    char action;                 /* 'E', 'L', 'T' as settled; 0 before */
};

int runModule(int argc, char** argv, const char* ownFile, struct RunOutcome* outcome);

/* For a host program that walks an archive with the core's own reader and
 * decoder instead of the module's sequence (qezx's survey and salvage):
 * startRun starts a run as runModule does, up to the own path (the reset,
 * the CRC table, long names, ownFile as the own file), and runStep runs
 * step(context) within the run as it stands (a former step's, or what the
 * last runModule left): true when step returned, false when the core ended
 * the run early; fatalMessage then tells how. A step ended early gets no
 * clean-up: its caller does what it needs (ExitCleanup for an output). */
void startRun(const char* ownFile);
bool runStep(void (*step)(void* context), void* context);

/* Puts the whole core back to how a run starts, each layer through its own
 * reset: run, fs, archive, progress, entries, and the driver's two flags of
 * how the run ended. The decoder needs none: it keeps nothing from one
 * entry to the next (each entry's start sets its bit input, block count
 * and key position), and the driver's texts are reached only through the
 * switches, which the run's reset clears. It lives here, at the top,
 * because only the top may call every layer; runModule calls it first, the
 * unit tests before each case. */
void resetCoreState(void);
void processArchive(void);

void ExitCleanup(void);
void CtrlBreakHandler(int signalNumber);
int SecurityEnvelopeCheck(FILE* stream, uint32_t position, char* signer);

#endif
