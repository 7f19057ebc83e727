/* The run's shared state and the fatal path: the bottom layer of the core,
 * above the platform only. Every subsystem may read what is here; nothing
 * here knows of the subsystems above (file system, archive, progress,
 * decode, entries, driver).
 * State, all of it for the whole run (its buffers about 28 KB, 26 KB of
 * it workBuffer); resetRunState puts all of it back to how a run starts
 * (workBuffer is scratch: every user writes it before reading it):
 * - switches: written by the driver from the command line and then the
 *   built-in command line, and by the run (switch * cleared without Y,
 *   targetDir set by the install prompt); the flags are read everywhere
 *   through sw(), targetDir by the extractor, fileArgs by buildFileSpecs,
 *   password by the key stream. targetDir, password and fileArgs point into
 *   argv or into the driver's buffers.
 * - ownPath (512 bytes): the module's own path; written at start-up, read
 *   by the processing line, reportFatal, the extractor (never a target) and
 *   the display program. programName points into it.
 * - outputFile, outputFileName (512 bytes): the file being extracted and
 *   its name, NULL and "" when none; written and cleared by the extractor,
 *   read by the output sink and by ExitCleanup, which closes and deletes
 *   what is left.
 * - action, verboseList, extractWithPath: settled by the run after the
 *   comment (action is '+' and '-' for the display program's opening and
 *   closing runs); read by the entry loop, the lister, the extractor and the
 *   display program.
 * - archiveSecured, envelopePosition, longNameInComment: facts kept from the
 *   main header; written by readHeader, read by the run and by readHeader.
 * - filesProcessed, errorCount: raised through countProcessed by the entry
 *   loop and through countError by the extract and test actions; read by
 *   the count line, the lister (its head before the first entry, the
 *   totals) and the end of the run. scrambledSkipped: entries refused as
 *   encrypted without a password; read by the run's outcome only.
 * - fatalMessage, fatalTextBuffer: what ended the run through reportFatal
 *   (console.cpp); set by reportFatal, read by the run's outcome.
 * - console.cpp keeps the caller's console (setConsole), which no reset
 *   touches, and whether switch * has silenced it.
 * - workBuffer (WORK_BUFFER_SIZE bytes), see below.
 * - query.cpp keeps one character of standard input read ahead (what
 *   followed a CR that was no CR LF) and whether the input has ended.
 */
#ifndef QEZ_RUN_H
#define QEZ_RUN_H

#include "platform/clib.h"
#include "format/qez.h"

enum {
    PATH_SIZE = 512,
    MAX_FILE_ARGS = 64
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

/* --- Run state ------------------------------------------------------------ */

extern char ownPath[PATH_SIZE];
extern const char* programName;
extern bool bannerPrinted;
extern bool hadArguments;
extern char action;              /* 'E', 'L', 'T'; '+' and '-' for the display */
extern bool verboseList;
extern bool extractWithPath;
extern FILE* outputFile;
extern char outputFileName[PATH_SIZE];

/* Facts kept from the main header for the whole run. */
extern bool archiveSecured;
extern uint32_t envelopePosition;
extern bool longNameInComment;

/* --- Counters --------------------------------------------------------------- */

extern int16_t filesProcessed;   /* saturates at 32767 */
extern uint16_t errorCount;      /* saturates at 65535 */
extern uint16_t scrambledSkipped;
void countProcessed(void);
void countError(void);

/* Puts every state of this layer back to how a run starts: no switches,
 * targetDir and password "", no own path, no output file, nothing counted,
 * no fatal end, the console not silenced, no standard input read ahead.
 * The caller's console stays as set. resetCoreState (driver) calls it with
 * the other layers' resets. */
void resetRunState(void);

/* --- The fatal path ------------------------------------------------------- */

/* Prints the message after the banner and ends the run with exit code 1
 * (platform.h: leaveRun; on DOS the process ends). */
[[noreturn]] void reportFatal(const char* format, ...);

/* The message (format) of the fatal end, one of the MSG_ texts below;
 * NULL while the run has not ended so. When fatalTextBuffer is set,
 * reportFatal also leaves the message there as printed (fatalTextSize
 * bytes, NUL-terminated). */
extern const char* fatalMessage;
extern char* fatalTextBuffer;
extern unsigned fatalTextSize;

/* The texts of the fatal ends, each printed through reportFatal: several
 * subsystems end the run with the same words. Literals, so that each text
 * is stored once however many files use it. */
constexpr const char* MSG_CANT_OPEN            = "Can't open %s";
constexpr const char* MSG_BAD_HEADER           = "Bad archive header";
constexpr const char* MSG_HEADER_DATA_ERROR    = "Header data error";
constexpr const char* MSG_CANT_READ            = "Can't read file!  Damaged file?";
constexpr const char* MSG_CANT_WRITE           = "Can't write file!  Disk full?";
constexpr const char* MSG_BAD_DATA             = "Bad file data";
constexpr const char* MSG_BAD_DATA_OR_PASSWORD = "Bad file data or bad password";
constexpr const char* MSG_PASSWORD_MISSING     = "Password missing";
constexpr const char* MSG_DAMAGED_SECURED      = "\n*** Damaged QEZ-SECURED archive!";
constexpr const char* MSG_TOO_MANY_ARGUMENTS   = "Too many arguments";
constexpr const char* MSG_OUT_OF_MEMORY        = "Out of memory";
constexpr const char* MSG_RAW_INPUT            = "Can't accept input in RAW mode.  Try /y switch.";
constexpr const char* MSG_ERRORS_FOUND         = "Found %5d error(s)!";

/* --- The console ------------------------------------------------------------
 * Every byte the module shows (texts, questions, the percent indicator)
 * goes out through putBytes, and every character of an answer comes in
 * through readConsoleInput: by default the platform's standard output and
 * input. A program that runs the core within itself sets its own: write
 * gets the bytes in order, read answers one character of input as
 * readStandardInput does (EOF at the end), and a caller's input is never a
 * console in raw mode; read NULL takes the answers from the platform's
 * standard input (raw mode refused as ever). withoutIndicator: no percent
 * indicator, as with switch I (a console that is no terminal). The choice
 * holds until the next setConsole, across
 * runs and their resets; NULL is the platform's console again. Switch *
 * silences a caller's console as it puts standard output on NUL. A run on
 * a caller's console leaves the break signals to the caller: the program
 * that embeds the core keeps its own handlers. */
struct ConsoleIo {
    void (*write)(void* context, const char* bytes, unsigned length);
    int (*read)(void* context);
    void* context;
    bool withoutIndicator;
};
void setConsole(const struct ConsoleIo* io);
/* True while a caller's console is set. */
bool consoleIsCallers(void);

void putBytes(const char* bytes, unsigned length);
void putText(const char* text);
void putChar(char c);
void printText(const char* format, ...) QEZ_PRINTF(1, 2);
int readConsoleInput(void);
bool consoleShowsIndicator(void);
/* True when the console's input is a character device in raw mode
 * (standard input's device word; a failing query counts as raw). */
bool consoleInputIsRaw(void);
/* Switch *: the console to NUL and back. */
void consoleToNul(void);
void consoleBack(void);
/* Part of resetRunState: the console's and the fatal end's state. */
void resetConsoleState(void);

/* --- Console output --------------------------------------------------------- */

void printBanner(void);
/* The banner and the processing line, once: bannerPrinted is set after. */
void printHead(void);
void printComment(const char* text);
/* Switch A: a comment as it stands, except that an ESC that would reprogram
 * the console (key reassignment, string controls) shows as "?". */
void printAnsiComment(const char* text);
/* Prints a name that comes from the archive, console-safe: bytes below 0x20
 * show as "?". Left-aligned and padded with blanks to width (as "%-12s"
 * does; 0 for none); a longer name is printed whole. */
void putName(const char* name, int width);
/* A line of lead text and a name: lead, then name as putName(name, 0)
 * prints it, then the line end. */
void putNameLine(const char* lead, const char* name);

/* --- Console queries and small text operations ------------------------------ */

enum { ANSWER_NO = 0, ANSWER_YES = 1 };

int readLine(char* buffer, int size);
int askYesNoQuit(void);
void trimBlanks(char* text);
/* foldLetter, the one fold of a letter, is in format/qez.h. */
void upperCase(char* text);
/* Equal when the ASCII letters are folded; other bytes compare as they are. */
bool equalIgnoringCase(const char* a, const char* b);
/* Forgets what standard input was read ahead and that it ended. */
void forgetReadAhead(void);

/* --- The work buffer ---------------------------------------------------------
 * One buffer, lent to one user at a time: the reader's basic header while a
 * header is checked (its first MAX_BASIC_HEADER bytes), then, for an entry's
 * data, the stored copy's chunk or the decoder's window (all of it). Headers
 * are read only between entries, and the window never lives from one entry
 * into the next. */
enum { WORK_BUFFER_SIZE = WINDOW_SIZE };
extern uint8_t workBuffer[WORK_BUFFER_SIZE];
QEZ_STATIC_ASSERT(MAX_BASIC_HEADER <= WORK_BUFFER_SIZE, "a basic header fits the work buffer");

#endif
