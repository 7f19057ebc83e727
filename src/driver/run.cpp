/* The run: start-up, the archive from main header to end marker, the entry
 * loop, and every way out (exit clean-up, Ctrl-Break). */
#include "driver/driver.h"
#include "archive/archive.h"
#include "entries/entries.h"
#include "fs/fs.h"
#include "progress/progress.h"
#include "platform/platform.h"

char signerText[SIGNER_TEXT_SIZE];

static char installDir[INSTALL_DIR_SIZE];

void resetCoreState(void)
{
    resetRunState();
    resetFsState();
    resetArchiveState();
    resetProgressState();
    resetEntriesState();
}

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
        stdoutToConsole();
}

void CtrlBreakHandler(int)
{
    signal(SIGINT, SIG_IGN);
    fputs("\nBreak signaled!\n", stdout);
    exit(1);
}

int SecurityEnvelopeCheck(FILE*, uint32_t, char*)
{
    /* No verifier is built in: the stream is left untouched. */
    return 0;
}

static void installDirectoryPrompt(void)
{
    int answer = ANSWER_NO;
    if (switches.targetDir[0] != 0) {
        /* The directory may come from the archive's built-in command line. */
        fputs("\nOK to install to directory ", stdout);
        putName(switches.targetDir, 0);
        fputs(" ? ", stdout);
        answer = askYesNoQuit();
    }
    if (answer == ANSWER_YES)
        return;
    fputs("\nEnter the install directory (blank = current): ", stdout);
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
    switches.targetDir = installDir;
}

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
    setvbuf(archiveStream, (char*)archiveBuffer, _IOFBF, ARCHIVE_BUFFER_SIZE);

    locateArchive();
    if (!readHeader(true))
        reportFatal(MSG_BAD_HEADER);

    const char* shownComment = header.comment;
    if (!hadArguments)
        shownComment = applyBuiltInCommandLine(header.comment);

    if (sw(SW_STAR) && !sw(SW_Y))
        switches.flag[SW_STAR] = false;
    if (sw(SW_STAR))
        stdoutToNul();
    if (sw(SW_J))
        longNamesInUse = false;

    printHead();

    char date[20];
    formatDosTimestamp(date, header.timestamp);
    printf("Archive date      : %s\n", date);
    if (sw(SW_A))
        printAnsiComment(shownComment);
    else
        printComment(shownComment);

    settleAction();
    if (sw(SW_G) && switches.password[0] == 0)
        reportFatal(MSG_PASSWORD_MISSING);

    /* targetDir points into a writable argument or into builtInArgs. */
    foldNameCase(switches.targetDir);
    buildFileSpecs();

    if (action == 'E' && !sw(SW_Y) && !sw(SW_W)) {
        fputs("Continue extraction? ", stdout);
        if (askYesNoQuit() == ANSWER_NO)
            exit(1);
    }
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
        printf(" %5lu file(s)\n", (unsigned long)filesProcessed);

    closeStream(archiveStream);
    archiveStream = NULL;

    if (sw(SW_D)) {
        action = '-';
        showProgress(0);
    }
}

int runProgram(int argc, char** argv)
{
    resetCoreState();
    crcInit();
    detectLongNames();

    if (ownExecutablePath(ownPath, PATH_SIZE) != 0)
        strcpy(ownPath, "QEZSFX.EXE");
    programName = programNameOf(ownPath);

    atexit(ExitCleanup);
    installBreakHandler(CtrlBreakHandler);

    for (int i = 1; i < argc; i++)
        classifyArgument(argv[i]);
    if (argc > 1)
        hadArguments = true;

    if (sw(SW_HELP)) {
        printBanner();
        showHelp();
        exit(0);
    }

    processArchive();

    if (errorCount != 0)
        reportFatal(MSG_ERRORS_FOUND, errorCount);
    exit(0);
}
