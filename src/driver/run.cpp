/* The run: start-up, the archive from main header to end marker, the entry
 * loop, and every way out (exit clean-up, Ctrl-Break). */
#include "driver/driver.h"
#include "archive/archive.h"
#include "entries/entries.h"
#include "fs/fs.h"
#include "progress/progress.h"
#include "platform/platform.h"

// Drives one run over the archive in the module's own file. runModule resets the core and hands
// runSequence to runGuarded, with endOfRun as the clean-up; runSequence settles the own path,
// sorts the arguments and calls processArchive, which reads the main header, settles switches and
// action, asks its questions and then loops over the entries. The steps share the global run state
// (switches, action, header, archiveStream), so their order matters: the built-in command line may
// set switches that later steps test. startRun and runStep offer the same start and guard to a
// caller that does its own walk.
char signerText[SIGNER_TEXT_SIZE];

static char installDir[INSTALL_DIR_SIZE];

/* How the run ended, for its outcome: help shown, or the end reached. */
static bool helpShown;
static bool runFinished;

void resetCoreState(void)
{
    helpShown = false;
    runFinished = false;
    resetRunState();
    resetFsState();
    resetArchiveState();
    resetProgressState();
    resetEntriesState();
}

// A name left in outputFileName marks an output that is not complete, so it is deleted, after its
// stream is closed. Clearing both means a second call finds nothing to close or delete.
void ExitCleanup(void)
{
    if (outputFile) {
        closeStream(outputFile);
        outputFile = NULL;
    }
    if (outputFileName[0]) {
        deleteFile(outputFileName);
        outputFileName[0] = 0;
    }
    if (sw(SW_STAR))
        consoleBack();
}

/* The clean-up at every end of a run: ExitCleanup, and the archive closed
 * (for a host program that goes on after the run). */
static void endOfRun(void)
{
    ExitCleanup();
    if (archiveStream) {
        closeStream(archiveStream);
        archiveStream = NULL;
    }
}

void CtrlBreakHandler(int)
{
    // A second break during the clean-up must not interrupt it.
    signal(SIGINT, SIG_IGN);
    putText("\nBreak signaled!\n");
    leaveRun(1);
}

int SecurityEnvelopeCheck(FILE*, uint32_t, char*)
{
    /* No verifier is built in: the stream is left untouched. */
    return 0;
}

static void installDirectoryPrompt(void)
{
    // Without a target directory no question is asked, and this value leads straight to the
    // prompt.
    int answer = ANSWER_NO;
    if (switches.targetDir[0] != 0) {
        /* The directory may come from the archive's built-in command line. */
        putText("\nOK to install to directory ");
        putName(switches.targetDir, 0);
        putText(" ? ");
        answer = askYesNoQuit();
    }
    if (answer == ANSWER_YES)
        return;
    putText("\nEnter the install directory (blank = current): ");
    // The limit is one below the array's size because an added backslash moves the NUL from n to n
    // + 1.
    readLine(installDir, INSTALL_DIR_SIZE - 1);
    trimBlanks(installDir);
    size_t n = strlen(installDir);
    if (n > 0) {
        /* As for a target directory on the command line, a typed one that
         * already ends in "\\", "/" or ":" stands as typed ("C:" is drive
         * C's current directory). */
        if (!isPathPartEnd(installDir[n - 1])) {
            installDir[n] = '\\';
            installDir[n + 1] = 0;
        }
        foldNameCase(installDir);
    }
    // A blank answer stores the empty string here, which also replaces a directory just declined.
    // The pointer stays valid because installDir is static.
    switches.targetDir = installDir;
}

// The first match wins: L, V, T, then E, so L with T lists. With none of them the run extracts
// with paths.
static void settleAction(void)
{
    if (sw(SW_L)) {
        action = 'L';
    } else if (sw(SW_V)) {
        action = 'L';
        verboseList = true;
    } else if (sw(SW_T)) {
        action = 'T';
    } else if (sw(SW_E)) {
        action = 'E';
    } else {
        action = 'E';
        extractWithPath = true;
    }
}

// Each pass must leave the stream behind the entry's data for the next readHeader. No skip follows
// extractEntry or testEntry, so they have to consume the data themselves, whatever they answer;
// listing uses the header alone and skips the data, selected or not.
static void entryLoop(void)
{
    while (readHeader(false)) {
        pollConsole();
        bool selected = selectEntry() != 0;
        switch (action) {
        case 'E':
        case 'T':
            if (!selected)
                skipEntryData();
            else if (action == 'E' ? extractEntry() : testEntry())
                countProcessed();
            break;
        default:
            if (selected) {
                listEntry();
                countProcessed();
            }
            skipEntryData();
            break;
        }
    }
}

void processArchive(void)
{
    if (sw(SW_D)) {
        action = '+';
        strcpy(header.name, "+");
        progressTotal = 0;
        header.compressedSize = 0;
        showProgress(0);
    }

    archiveStream = openStream(ownPath, "rb");
    if (!archiveStream)
        reportFatal(MSG_CANT_OPEN, ownPath);
    // setvbuf is valid only before the first other operation on the stream, so it precedes
    // locateArchive.
    setvbuf(archiveStream, (char*)archiveBuffer, _IOFBF, ARCHIVE_BUFFER_SIZE);

    locateArchive();
    if (!readHeader(true))
        reportFatal(MSG_BAD_HEADER);

    const char* shownComment = header.comment;
    // Applies only to a run without arguments, and before the switches below are tested, since the
    // line may set them. The comment is then shown from behind that line.
    if (!hadArguments)
        shownComment = applyBuiltInCommandLine(header.comment);

    // The flag is cleared, not just passed over, because ExitCleanup also tests it to decide
    // whether to call consoleBack.
    if (sw(SW_STAR) && !sw(SW_Y))
        switches.flag[SW_STAR] = false;
    if (sw(SW_STAR))
        consoleToNul();
    if (sw(SW_J))
        longNamesInUse = false;

    printHead();

    char date[20];
    formatDosTimestamp(date, header.timestamp);
    printText("Archive date      : %s\n", date);
    if (sw(SW_A))
        printAnsiComment(shownComment);
    else
        printComment(shownComment);

    settleAction();
    // The password is what follows G in its own argument: "-gabc" gives "abc", a lone "-g" leaves
    // it empty and ends the run here.
    if (sw(SW_G) && switches.password[0] == 0)
        reportFatal(MSG_PASSWORD_MISSING);

    /* targetDir points into a writable argument or into builtInArgs. */
    foldNameCase(switches.targetDir);
    buildFileSpecs();

    if (action == 'E' && !sw(SW_Y) && !sw(SW_W)) {
        putText("Continue extraction? ");
        if (askYesNoQuit() == ANSWER_NO)
            leaveRun(1);
    }
    // Comes after the target directory was case-folded above, so the prompt folds a typed one
    // itself.
    if (sw(SW_B))
        installDirectoryPrompt();

    if (archiveSecured && !sw(SW_S) &&
        SecurityEnvelopeCheck(archiveStream, envelopePosition, signerText) != 0) {
        waitSeconds(5);
        reportFatal(MSG_DAMAGED_SECURED);
    }

    entryLoop();

    if (action == 'L' && filesProcessed > 0)
        printListTotals();
    else
        printText(" %5d file(s)\n", filesProcessed);

    closeStream(archiveStream);
    // Keeps endOfRun from closing the stream a second time.
    archiveStream = NULL;

    // Must follow the totals, which still test action for 'L'.
    if (sw(SW_D)) {
        action = '-';
        showProgress(0);
    }
}

// Carries runModule's arguments through the single context pointer that runGuarded passes on.
struct ModuleStart {
    int argc;
    char** argv;
    const char* ownFile;
};

/* Start-up up to the own path and the program name. */
static void startUp(const char* ownFile)
{
    crcInit();
    detectLongNames();

    if (ownExecutablePath(ownPath, PATH_SIZE, ownFile) != 0)
        strcpy(ownPath, "QEZSFX.EXE");
    programName = programNameOf(ownPath);
}

/* The run from start-up to its end; every early end leaves through
 * leaveRun. */
static int runSequence(void* context)
{
    const ModuleStart* start = (const ModuleStart*)context;
    startUp(start->ownFile);

    if (!consoleIsCallers())
        installBreakHandler(CtrlBreakHandler);

    for (int i = 1; i < start->argc; i++)
        classifyArgument(start->argv[i]);
    // Even a blank argument, which classifyArgument ignores, counts here and so keeps the built-in
    // command line from being applied.
    if (start->argc > 1)
        hadArguments = true;

    if (sw(SW_HELP)) {
        printBanner();
        showHelp();
        helpShown = true;
        return 0;
    }

    processArchive();

    // Errors counted per entry surface only now, after the whole archive was processed;
    // runFinished then stays false.
    if (errorCount != 0)
        reportFatal(MSG_ERRORS_FOUND, errorCount);
    runFinished = true;
    return 0;
}

int runModule(int argc, char** argv, const char* ownFile, RunOutcome* outcome)
{
    resetCoreState();
    if (outcome) {
        // Also makes fatalText the empty string for a run without a fatal error.
        memset(outcome, 0, sizeof *outcome);
        fatalTextBuffer = outcome->fatalText;
        fatalTextSize = sizeof outcome->fatalText;
    }
    ModuleStart start = { argc, argv, ownFile };
    int code = runGuarded(runSequence, &start, endOfRun);
    if (outcome) {
        outcome->exitCode = code;
        outcome->filesProcessed = (uint32_t)filesProcessed;
        outcome->errors = errorCount;
        outcome->skippedScrambled = scrambledSkipped;
        outcome->unmatchedSpecs = unmatchedSpecCount();
        outcome->fatal = fatalMessage != NULL;
        outcome->fatalMessage = fatalMessage;
        outcome->finished = runFinished;
        outcome->helpShown = helpShown;
        outcome->action = action;
        // The buffer belongs to the caller's outcome, so a later run or step must not write into
        // it.
        fatalTextBuffer = NULL;
    }
    return code;
}

void startRun(const char* ownFile)
{
    resetCoreState();
    startUp(ownFile);
}

struct Step {
    void (*step)(void*);
    void* context;
    bool returned;
};

static int runOneStep(void* context)
{
    Step* s = (Step*)context;
    s->step(s->context);
    // Reached only when the step comes back normally; an early end leaves the false set by
    // runStep.
    s->returned = true;
    return 0;
}

bool runStep(void (*step)(void* context), void* context)
{
    Step s = { step, context, false };
    // Otherwise a message from a former step could be taken for this one's.
    fatalMessage = NULL;
    runGuarded(runOneStep, &s, NULL);
    return s.returned;
}
