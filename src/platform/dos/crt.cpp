/* The C run-time of the DOS build: what happens between the loader and
 * main (version, environment, memory, handlers, the argument list), the
 * exit with its handlers, the heap and SIGINT. */
#include "platform/dos/dos.h"

#include <signal.h>
#include <stdlib.h>
#include <string.h>

extern int main(int argc, char** argv);

uint16_t dosPspSegment;
uint16_t dosDataSegment;
uint16_t dosCodeSegment;
uint16_t dosVersionWord;
uint16_t dosEnvironmentSegment;
uint16_t dosMemoryTop;

bool dosCall(DosRegs& r)
{
    dosInt(&r);
    return (r.flags & CARRY) == 0;
}

unsigned copyFarText(char* out, unsigned size, uint16_t segment, uint16_t offset)
{
    unsigned n = 0;
    for (;; n++) {
        uint8_t c = peekByte(segment, (uint16_t)(offset + n));
        if (c == 0 || n >= 0xFFFF)
            break;
        if (n + 1 < size)
            out[n] = (char)c;
    }
    if (size > 0)
        out[n < size ? n : size - 1] = 0;
    return n;
}

bool environmentValue(const char* name, char* out, unsigned size)
{
    uint16_t env = dosEnvironmentSegment;
    if (env == 0)
        return false;
    size_t nameLength = strlen(name);
    /* The strings end with an empty one; the block is at most 32 KB. */
    for (uint16_t p = 0; p < 0x8000 && peekByte(env, p) != 0;) {
        size_t i = 0;
        while (i < nameLength && peekByte(env, (uint16_t)(p + i)) == (uint8_t)name[i])
            i++;
        if (i == nameLength && peekByte(env, (uint16_t)(p + i)) == '=') {
            copyFarText(out, size, env, (uint16_t)(p + i + 1));
            return true;
        }
        while (p < 0x8000 && peekByte(env, p) != 0)
            p++;
        p++;
    }
    return false;
}

/* --- Heap: blocks are never freed ------------------------------------- */

static char* heapNext = __bss_end;

extern "C" void* malloc(size_t size)
{
    size_t room = (size_t)(__heap_end - heapNext);
    size = (size + 1) & ~(size_t)1;
    if (size == 0 || size > room)
        return NULL;
    void* block = heapNext;
    heapNext += size;
    return block;
}

/* --- Exit ------------------------------------------------------------- */

/* The module registers one handler (its run's clean-up); a test program of
 * the suite one more. */
enum { MAX_EXIT_HANDLERS = 2 };
static void (*exitHandlers[MAX_EXIT_HANDLERS])(void);
static int exitHandlerCount;

extern "C" int atexit(void (*handler)(void))
{
    if (exitHandlerCount >= MAX_EXIT_HANDLERS)
        return -1;
    exitHandlers[exitHandlerCount++] = handler;
    return 0;
}

void dosTerminate(int code)
{
    for (;;) {
        Int21 r = { (uint16_t)(0x4C00 | (code & 0xFF)), 0, 0, 0, 0, 0 };
        int21(r);
    }
}

/* The lowest bytes of the stack area hold a pattern; a run that wrote over
 * it has overrun its stack (into the heap and the bss below), and ends with
 * a note on standard error and exit code 255 instead of passing as sound. */
enum { STACK_GUARD_SIZE = 16, STACK_GUARD_BYTE = 0xA5 };

static bool stackGuardIntact(void)
{
    for (int i = 0; i < STACK_GUARD_SIZE; i++)
        if ((uint8_t)__heap_end[i] != STACK_GUARD_BYTE)
            return false;
    return true;
}

extern "C" void exit(int code)
{
    /* A handler that exits again goes on with the handlers before it. */
    while (exitHandlerCount > 0)
        exitHandlers[--exitHandlerCount]();
    flushAllStreams();
    if (!stackGuardIntact()) {
        static const char note[] = "Stack overflow\r\n";
        Int21 r = { 0x4000, 2, sizeof note - 1, nearOffset(note), 0, 0 };
        int21(r);
        code = 255;
    }
    dosTerminate(code);
}

/* --- SIGINT: Ctrl-Break through INT 23h ------------------------------- */

static __sighandler_t breakHandler = SIG_DFL;

extern "C" __sighandler_t signal(int sig, __sighandler_t handler)
{
    if (sig != SIGINT)
        return SIG_DFL;
    __sighandler_t old = breakHandler;
    breakHandler = handler;
    return old;
}

extern "C" void dosBreakSignal(void)
{
    __sighandler_t handler = breakHandler;
    if (handler == SIG_IGN)
        return;
    if (handler == SIG_DFL) {
        flushAllStreams();
        dosTerminate(1);
    }
    breakHandler = SIG_DFL;
    handler(SIGINT);
}

/* --- From the loader to main ------------------------------------------ */

enum { MAX_ARGS = 66 };
static char commandTail[128];
static char* argList[MAX_ARGS + 1];
/* The program's path is the core's to find (ownExecutablePath). */
static char programName[1];

/* INT 21h 25xxh: the interrupt vector to handler in CS (DS:DX). */
static void setVector(uint8_t number, void (*handler)(void))
{
    __asm__ volatile("pushw %%ds\n\tpushw %%cs\n\tpopw %%ds\n\tint $0x21\n\tpopw %%ds"
                     :
                     : "a"((uint16_t)(0x2500 | number)), "d"((uint16_t)(uintptr_t)handler)
                     : "memory");
}

/* Splits the command tail in place as a DOS C start-up does: blanks and
 * tabs separate arguments, double quotes group (and are dropped). */
static int splitArguments(char* text, char** list, int max)
{
    int count = 0;
    char* p = text;
    for (;;) {
        while (*p == ' ' || *p == '\t')
            p++;
        if (*p == 0 || count >= max)
            break;
        char* out = p;
        list[count++] = out;
        bool quoted = false;
        for (; *p; p++) {
            if (*p == '"') {
                quoted = !quoted;
                continue;
            }
            if (!quoted && (*p == ' ' || *p == '\t'))
                break;
            *out++ = *p;
        }
        bool more = *p != 0;
        if (more)
            p++;
        *out = 0;
        if (!more)
            break;
    }
    list[count] = NULL;
    return count;
}

extern "C" void dosStart(void)
{
    memset(__heap_end, STACK_GUARD_BYTE, STACK_GUARD_SIZE);
    Int21 v = { 0x3000, 0, 0, 0, 0, 0 };
    int21(v);
    dosVersionWord = (uint16_t)((v.ax & 0xFF) << 8 | v.ax >> 8);
    dosEnvironmentSegment = peekWord(dosPspSegment, 0x2C);
    dosMemoryTop = peekWord(dosPspSegment, 0x02);

    /* Keep only what the program needs: PSP, code and the data segment,
     * so that the display program has room. */
    /* INT 21h 4A00h on the block at ES = the PSP, to BX paragraphs. */
    uint16_t ax = 0x4A00, bx = (uint16_t)(dosDataSegment - dosPspSegment + ((uintptr_t)__segment_end >> 4));
    __asm__ volatile("pushw %%es\n\tmovw %w2, %%es\n\tint $0x21\n\tpopw %%es\n\tcld"
                     : "+a"(ax), "+b"(bx)
                     : "d"(dosPspSegment)
                     : "memory", "cc");

    setVector(0x23, dosBreakEntry);
    setVector(0x24, dosCriticalErrorEntry);

    startStreams();
    for (void (**f)(void) = __init_array_start; f < __init_array_end; f++)
        (*f)();

    unsigned length = peekByte(dosPspSegment, 0x80);
    if (length > 126)
        length = 126;
    unsigned n = 0;
    for (; n < length; n++) {
        uint8_t c = peekByte(dosPspSegment, (uint16_t)(0x81 + n));
        if (c == '\r' || c == 0)
            break;
        commandTail[n] = (char)c;
    }
    commandTail[n] = 0;

    argList[0] = programName;
    int argc = 1 + splitArguments(commandTail, argList + 1, MAX_ARGS - 1);
    exit(main(argc, argList));
}
