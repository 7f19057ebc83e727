/* The DOS services of platform.h on INT 21h. */
#include "platform/platform.h"
#include "platform/dos/dos.h"

/* --- Process and console ------------------------------------------------ */

uint16_t dosVersion(void)
{
    // dosStart swapped the bytes DOS returned, so the major number is in the high byte: 7.10 reads
    // as 0x070A, and detectLongNames can compare the word shifted right by 8 with 7.
    return dosVersionWord;
}

// Answers 0 with the path in buf, or -1 when the DOS version or its memory gives none. The path is
// cut to fit size.
int ownExecutablePath(char* buf, unsigned size, const char*)
{
    if (size == 0)
        return -1;
    if ((dosVersionWord >> 8) >= 3) {
        /* Behind the environment strings (ended by an empty one): a word,
         * then the program's path. */
        uint16_t env = dosEnvironmentSegment;
        if (env == 0)
            return -1;
        uint16_t p = 0;
        while (peekByte(env, p) != 0) {
            while (peekByte(env, p) != 0 && p < 0x8000)
                p++;
            p++;
            if (p >= 0x8000)
                return -1;
        }
        // p stands on the empty string that ends the block: 1 byte for its NUL, 2 for the word.
        // With the single string "A=1", p is 4 and the path starts at 7.
        p = (uint16_t)(p + 3);
        copyFarText(buf, size, env, p);
        return buf[0] ? 0 : -1;
    }
    if (dosVersionWord == 0x020B) {
        /* DOS 2.11 keeps the name of the program it loads below the top of
         * memory. */
        unsigned limit = size < 512 ? size : 512;
        // The answer is the full length of the text in memory, which can exceed what was copied,
        // so n is cut back to the length held in buf before the ending is looked at.
        unsigned n = copyFarText(buf, limit, (uint16_t)(dosMemoryTop - 0x38), 9);
        if (n >= limit)
            n = limit - 1;
        // Only a text ending in .EXE counts as a name; whatever else lies at that address gives
        // -1.
        if (n >= 4 && strcmp(buf + n - 4, ".EXE") == 0)
            return 0;
    }
    return -1;
}

// The answer points into path and lives only as long as it does. A path without a backslash comes
// back whole.
const char* programNameOf(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p; p++)
        if (*p == '\\')
            name = p + 1;
    return name;
}

int isSwitchCharacter(char c)
{
    return c == '-' || c == '/';
}

int stdinDeviceInfo(uint16_t* info)
{
    return dosDeviceInfo(0, info);
}

int readStandardInput(void)
{
    return fgetc(stdin);
}

int slashTypesPaths(void)
{
    return 0;
}

// The status answer is dropped: the call is made because DOS looks for Ctrl-Break during it, which
// raises INT 23h and so reaches dosBreakSignal.
void pollConsole(void)
{
    Int21 r = { 0x0B00, 0, 0, 0, 0, 0 };
    int21(r);
}

static long clockHundredths(void)
{
    Int21 r = { 0x2C00, 0, 0, 0, 0, 0 };
    int21(r);
    // CH is hours, CL minutes, DH seconds, DL hundredths: 01:02:03.04 gives 372304.
    return ((long)(r.cx >> 8) * 3600 + (long)(r.cx & 0xFF) * 60 + (r.dx >> 8)) * 100 +
           (r.dx & 0xFF);
}

void waitSeconds(unsigned seconds)
{
    enum { DAY = 24L * 3600 * 100 };
    long wanted = (long)seconds * 100, waited = 0;
    long last = clockHundredths();
    // Adds up the steps between readings instead of aiming at an end time, which could lie past
    // midnight. From 8639990 to 10 the step is 20. Polling in each round keeps Ctrl-Break working
    // during the wait.
    while (waited < wanted) {
        pollConsole();
        long now = clockHundredths();
        /* Across midnight the clock starts again at 0. */
        waited += now >= last ? now - last : now + DAY - last;
        last = now;
    }
}

int runGuarded(int (*body)(void*), void* context, void (*cleanUp)(void))
{
    // Registered before body runs, so the clean-up happens both when body calls leaveRun and when
    // main returns, since dosStart passes main's result to exit.
    atexit(cleanUp);
    return body(context);
}

void leaveRun(int exitCode)
{
    exit(exitCode);
}

void installBreakHandler(void (*handler)(int))
{
    // dosBreakSignal puts the default back before it calls the handler, so one installation serves
    // one Ctrl-Break; the next ends the process unless the handler is installed again.
    signal(SIGINT, handler);
}

static int stdoutTo(const char* device)
{
    // Text still buffered belongs to the old destination and must leave before handle 1 changes.
    fflush(stdout);
    int handle = dosOpenHandle(device, 0x01);
    if (handle < 0)
        return -1;
    // Function 46h makes handle 1 a duplicate of the new handle, which can then be closed without
    // closing the device for standard output.
    Int21 r = { 0x4600, (uint16_t)handle, 1, 0, 0, 0 };
    bool ok = int21(r);
    dosCloseHandle(handle);
    stdoutChanged();
    return ok ? 0 : -1;
}

int stdoutToNul(void)
{
    return stdoutTo("NUL");
}

int stdoutToConsole(void)
{
    return stdoutTo("CON");
}

/* --- Files by handle ---------------------------------------------------- */

int fileGetDateTime(FILE* stream, uint32_t* dateTime)
{
    int handle = streamHandle(stream);
    if (handle < 0)
        return -1;
    // DOS answers the date in DX and the time in CX; with the date in the upper half, a later
    // stamp is the larger number.
    Int21 r = { 0x5700, (uint16_t)handle, 0, 0, 0, 0 };
    if (!int21(r))
        return -1;
    *dateTime = (uint32_t)r.dx << 16 | r.cx;
    return 0;
}

int fileSetDateTime(FILE* stream, uint32_t dateTime)
{
    int handle = streamHandle(stream);
    /* Pending output first: a later write would stamp the file anew. */
    if (handle < 0 || fflush(stream) != 0)
        return -1;
    Int21 r = { 0x5701, (uint16_t)handle, (uint16_t)dateTime, (uint16_t)(dateTime >> 16), 0, 0 };
    return int21(r) ? 0 : -1;
}

int streamIsDevice(FILE* stream)
{
    uint16_t info;
    int handle = streamHandle(stream);
    // Bit 7 of the information word marks a character device; a stream without a handle or a
    // failed query counts as no device.
    return handle >= 0 && dosDeviceInfo(handle, &info) == 0 && (info & 0x80) != 0;
}

/* --- Files by name, classic DOS calls ----------------------------------- */

FILE* dosOpen(const char* name, const char* mode)
{
    return fopen(name, mode);
}

int dosClose(FILE* stream)
{
    return fclose(stream) == 0 ? 0 : -1;
}

static int nameCall(uint16_t ax, const char* name)
{
    Int21 r = { ax, 0, 0, nearOffset(name), 0, 0 };
    return int21(r) ? 0 : -1;
}

int dosMakeDirectory(const char* name)
{
    return nameCall(0x3900, name);
}

int dosDeleteFile(const char* name)
{
    return nameCall(0x4100, name);
}

int dosAttributes(const char* name, int action, uint16_t attributes)
{
    Int21 r = { (uint16_t)(0x4300 | (action & 0xFF)), 0, attributes, nearOffset(name), 0, 0 };
    if (!int21(r))
        return -1;
    // The word is 16 bits wide in a 32-bit int, so no attribute value can be mistaken for -1.
    return action == 0 ? r.cx : 0;
}

/* --- Files by name, long-name calls -------------------------------------
 * The carry flag is set just before INT 21h (int21Preset): a DOS without
 * the function returns with it still set. */

int lfnVolumeInfo(const char* rootName, uint16_t* flags)
{
    char fileSystem[40];
    Int21 r = { 0x71A0, 0, sizeof fileSystem, nearOffset(rootName), 0, nearOffset(fileSystem) };
    if (!int21Preset(r))
        return -1;
    *flags = r.bx;
    return 0;
}

int lfnShortPath(const char* name, char* buf, unsigned size)
{
    if (size < 80)
        return -1;
    Int21 r = { 0x7160, 0, 0x0001, 0, nearOffset(name), nearOffset(buf) };
    if (!int21Preset(r))
        return -1;
    // Ends the text within the buffer whatever DOS wrote, so strlen stays inside it.
    buf[size - 1] = 0;
    return (int)strlen(buf);
}

int lfnCreate(const char* name)
{
    // BX 2 opens for reading and writing; DX 0x12 creates a missing file and truncates an existing
    // one, so openStream calls this only after its lookup fails.
    Int21 r = { 0x716C, 0x0002, 0x0000, 0x0012, nearOffset(name), 0 };
    if (!int21Preset(r))
        return -1;
    // Only the directory entry is wanted: openStream opens the file afterwards by its short name.
    dosCloseHandle(r.ax);
    return 0;
}

int lfnMakeDirectory(const char* name)
{
    Int21 r = { 0x7139, 0, 0, nearOffset(name), 0, 0 };
    return int21Preset(r) ? 0 : -1;
}

int lfnDeleteFile(const char* name)
{
    // SI 0 turns wildcards off, so the name is taken literally.
    Int21 r = { 0x7141, 0, 0x0025, nearOffset(name), 0x0000, 0 };
    return int21Preset(r) ? 0 : -1;
}

int lfnAttributes(const char* name, int action, uint16_t attributes)
{
    // The action goes in BL here, not in AL as in the classic call, because AX holds the whole
    // function number.
    Int21 r = { 0x7143, (uint16_t)action, attributes, nearOffset(name), 0, 0 };
    if (!int21Preset(r))
        return -1;
    return action == 0 ? r.cx : 0;
}
