/* DOS services that the core calls beyond the C subset of clib.h.
 * platform/dos/ implements them on INT 21h; platform/host/ stands in for
 * them on POSIX with the same effect. One header for both back ends; the
 * build picks the back end. Every call answers 0 (or a value) for success
 * and -1 for failure unless it says otherwise, and none of them prints.
 */
#ifndef QEZ_PLATFORM_H
#define QEZ_PLATFORM_H

#include "platform/clib.h"

/* --- Process and console ------------------------------------------------ */

/* DOS version as reported at start: major in the high byte, minor in the low
 * byte (7.10 is 0x070A). The host reports 7.10; the host test build 5.00. */
uint16_t dosVersion(void);

/* The module's own executable path into buf (size bytes, NUL-terminated,
 * cut to size - 1). Answers -1 when the DOS version gives no path (the
 * caller then falls back to "QEZSFX.EXE"). given names the file a host
 * program runs the core over instead of itself (an installer or a bare
 * archive, never executed), NULL for the running program's own file.
 * Host: given, else /proc/self/exe. DOS: the module is always its own
 * file; given is not looked at. */
int ownExecutablePath(char* buf, unsigned size, const char* given);

/* Where the program name starts in an own path: after the last backslash
 * on DOS, after the last "/" on the host. */
const char* programNameOf(const char* path);

/* True when c may become the switch character: "-" or "/" on DOS, only "-"
 * on the host, where absolute paths begin with "/". */
int isSwitchCharacter(char c);

/* IOCTL 4400h on standard input: the device information word into *info.
 * Host: a terminal gives 0x80, a terminal not in canonical mode 0xA0
 * (raw), a file, pipe or /dev/null 0x00. */
int stdinDeviceInfo(uint16_t* info);

/* One character of standard input as a DOS text stream gives it: a CR right
 * before an LF is dropped (CR LF arrives as LF); EOF at the end. DOS: the
 * runtime's text stream, which also ends at Ctrl-Z. Host: the same CR LF
 * step over the bytes as they come; Ctrl-Z is passed on. */
int readStandardInput(void);

/* True when "/" is how paths are typed, so that "/" and "\" stand for the
 * same separator in the path part of a file spec: the host. DOS: false, the
 * path part compares as typed. */
int slashTypesPaths(void);

/* DOS function 0Bh: console input status. DOS notices a pending Ctrl-Break
 * here; the answer is of no interest to the core. */
void pollConsole(void);

/* A wait of whole seconds. */
void waitSeconds(unsigned seconds);

/* Installs handler as the Ctrl-Break handler. On DOS the handler runs at
 * the next DOS call after the break and ends the process through exit().
 * On the host SIGINT, SIGTERM, SIGHUP and SIGPIPE are caught by an
 * async-signal-safe stand-in that does what the handler does (see
 * host/signals.cpp) and ends the process; handler itself is not called
 * there. The host installs it once a process, however many runs ask. */
void installBreakHandler(void (*handler)(int));

/* One run of the module, and every way out of it. runGuarded calls
 * body(context) and answers what it answers, or the code that ended the
 * run through leaveRun; cleanUp runs at every end of the run, a break
 * included. leaveRun never returns.
 * DOS: the run is the process: runGuarded registers cleanUp as an exit
 * handler (atexit) and calls body; leaveRun is exit(). Host: leaveRun
 * jumps back to the innermost runGuarded (setjmp), which drops an output
 * file still being written, runs cleanUp and answers the code, so that a
 * host program can run the core again; outside any runGuarded it is
 * exit(). A break on the host ends the process (see installBreakHandler). */
int runGuarded(int (*body)(void* context), void* context, void (*cleanUp)(void));
[[noreturn]] void leaveRun(int exitCode);

/* Standard output to the device "NUL" and back to "CON". The host keeps a
 * duplicate of the original standard output and restores it. */
int stdoutToNul(void);
int stdoutToConsole(void);

/* Runs the display program for one progress report and waits for it; its
 * outcome is not looked at. commandText is the formed display command
 * ("QEZ$DISP.EXE ... \r", cut at 199 characters; commandLength is its full
 * length before any cut). DOS runs it through COMSPEC; the host runs
 * QEZ$DISP.EXE directly with the six fields as arguments. Pending standard
 * output is flushed first. */
struct DisplayReport {
    const char* archivePath;
    const char* entryName;
    int32_t total;
    int32_t done;
    int32_t compressed;
    char state;
};
void runDisplayProgram(const char* commandText, unsigned commandLength,
                       const struct DisplayReport* report);

/* --- Files by handle ---------------------------------------------------- */

/* DOS function 5700h / 5701h on the stream's handle: date in the high 16
 * bits, time in the low 16 bits. */
int fileGetDateTime(FILE* stream, uint32_t* dateTime);
int fileSetDateTime(FILE* stream, uint32_t dateTime);

/* True when the open stream's handle is a character device (IOCTL). */
int streamIsDevice(FILE* stream);

/* --- Files by name, classic DOS calls -----------------------------------
 * Names are DOS names: backslash or slash separates directories. */

/* The longest name a DOS call takes, with its NUL: a longer one fails. */
enum { FS_NAME_SIZE = 260 };

/* The standard stream open ("rb", "wb", "w", "r+b"); opens regular files
 * only. The stream is not inherited by programs the run starts. */
FILE* dosOpen(const char* name, const char* mode);
/* Closes a stream that dosOpen answered. For an output written in full
 * whose folder no longer stands where its name leads (moved away, or
 * replaced meanwhile), the host answers CLOSE_NOT_PLACED: the file is
 * discarded, nothing is left under any name, and the entry is refused as
 * one whose path holds a link; -1 is a failed write. DOS answers 0 or -1. */
enum { CLOSE_NOT_PLACED = 1 };
int dosClose(FILE* stream);
int dosMakeDirectory(const char* name);                        /* 39h */
int dosDeleteFile(const char* name);                           /* 41h */
/* 43h: action 0 answers the attribute word, action 1 sets attributes. */
int dosAttributes(const char* name, int action, uint16_t attributes);
/* True (1) when both names denote one existing file, such as an output path
 * and the module's own file; 0 otherwise. DOS compares the fully qualified
 * names (60h, or 7160h with long names); the host compares device and inode. */
int sameFile(const char* name, const char* other);

/* --- Files by name, long-name calls (INT 21h 71xxh) ----------------------
 * Each answers -1 when DOS returns with the carry flag set. */

/* 71A0h on rootName: the file-system flags into *flags. */
int lfnVolumeInfo(const char* rootName, uint16_t* flags);
/* 7160h, CX = 0001h: the short path of name into buf; answers its length. */
int lfnShortPath(const char* name, char* buf, unsigned size);
/* 716Ch, BX = 0002h, CX = 0, DX = 0012h: creates name; the handle is closed
 * again at once. */
int lfnCreate(const char* name);
int lfnMakeDirectory(const char* name);                        /* 7139h */
int lfnDeleteFile(const char* name);                           /* 7141h */
/* 7143h: action 0 answers the attribute word, action 1 sets attributes. */
int lfnAttributes(const char* name, int action, uint16_t attributes);

#endif
