/* What the DOS back end shares between its files (not seen by the core).
 *
 * Memory: the code has a segment of its own (CS, offsets from 0); data,
 * rodata, bss, the heap and the stack share one segment, DS = SS = ES, with
 * offsets from 0. Every pointer the C++ code handles is a 16-bit offset in
 * that one segment (held in 32 bits, the upper half 0); a function pointer
 * is an offset in CS. Memory elsewhere (the PSP, the environment) is read
 * through FS.
 */
#ifndef QEZ_DOS_H
#define QEZ_DOS_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

/* Registers of one INT 21h call. flags: going in, bit 0 asks for the carry
 * flag to be set immediately before INT 21h (cleared otherwise); coming
 * back, the flags word DOS returned. */
struct DosRegs {
    uint16_t ax, bx, cx, dx, si, di, ds, es;
    uint16_t flags;
};

enum { CARRY = 0x0001 };

extern "C" {
/* INT 21h with the registers of r, which receives the results. */
__attribute__((regparm(0))) void dosInt(DosRegs* r);
/* INT 21h 4B00h: runs the program at path with the parameter block at
 * block (ES = DS); answers 0, or -1 when DOS returned with carry set. */
__attribute__((regparm(0))) int dosExec(const char* path, void* block);
/* Set by the start-up code. */
extern uint16_t dosPspSegment;
extern uint16_t dosDataSegment;
extern uint16_t dosCodeSegment;
/* Interrupt handlers of the start-up code (offsets in CS). */
void dosBreakEntry(void);
void dosCriticalErrorEntry(void);
/* Called by the INT 23h handler on a Ctrl-Break. */
void dosBreakSignal(void);
/* Linker-script symbols: offsets in the data segment. */
extern char __bss_start[], __bss_end[], __heap_end[], __segment_end[];
extern void (*__init_array_start[])(void);
extern void (*__init_array_end[])(void);
}

/* A DOS call by number with the common registers; DS and ES are ours.
 * Answers false when DOS returned with carry set. For the calls that need
 * other segments (and the run-time checks); the others use int21. */
bool dosCall(DosRegs& r);

/* The registers of an INT 21h made in place, with DS = ES = the data
 * segment as everywhere in the program: they stay in registers, which
 * costs far fewer bytes than a DosRegs block. DOS keeps what it does not
 * answer in. */
struct Int21 {
    uint16_t ax, bx, cx, dx, si, di;
};

/* INT 21h with AX, BX, CX and DX of r, which get DOS's results back;
 * false when DOS returned with carry set. */
__attribute__((always_inline)) inline bool int21(Int21& r)
{
    bool carry;
    __asm__ volatile("int $0x21\n\tcld"
                     : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "=@ccc"(carry)
                     :
                     : "memory");
    return !carry;
}

/* The same with SI and DI too, and the carry flag set just before INT 21h:
 * a DOS without the function (the long-name calls) returns with it still
 * set. */
__attribute__((always_inline)) inline bool int21Preset(Int21& r)
{
    bool carry;
    __asm__ volatile("stc\n\tint $0x21\n\tcld"
                     : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di),
                       "=@ccc"(carry)
                     :
                     : "memory");
    return !carry;
}
inline DosRegs dosRegs(uint16_t ax)
{
    DosRegs r = {};
    r.ax = ax;
    r.ds = dosDataSegment;
    r.es = dosDataSegment;
    return r;
}
inline uint16_t nearOffset(const void* p) { return (uint16_t)(uintptr_t)p; }

/* Memory outside the data segment. */
inline uint8_t peekByte(uint16_t segment, uint16_t offset)
{
    uint8_t value;
    __asm__ volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0"
                     : "=q"(value)
                     : "r"(segment), "r"((uint32_t)offset));
    return value;
}
inline uint16_t peekWord(uint16_t segment, uint16_t offset)
{
    return (uint16_t)(peekByte(segment, offset) | peekByte(segment, (uint16_t)(offset + 1)) << 8);
}
/* Copies the NUL-terminated text at segment:offset into out (size bytes,
 * cut to size - 1); answers its full length. */
unsigned copyFarText(char* out, unsigned size, uint16_t segment, uint16_t offset);

/* --- Start-up facts (crt.cpp) ----------------------------------------- */
extern uint16_t dosVersionWord;     /* major in the high byte */
extern uint16_t dosEnvironmentSegment;
extern uint16_t dosMemoryTop;       /* PSP offset 2 at start */
/* The value of an environment variable into out; false when unset. */
bool environmentValue(const char* name, char* out, unsigned size);

/* --- Streams (stdio.cpp) ------------------------------------------------ */
/* The DOS handle of a stream, -1 for none. */
int streamHandle(FILE* stream);
/* Flushes and forgets every stream (at exit). */
void flushAllStreams(void);
/* Opens standard input and output as text streams on handles 0 and 1. */
void startStreams(void);
/* After standard output has been pointed elsewhere: learn its device bit. */
void stdoutChanged(void);
/* Handle I/O. Each answers -1 on failure. */
int dosOpenHandle(const char* name, uint8_t access);
int dosCloseHandle(int handle);
int dosDeviceInfo(int handle, uint16_t* info);
/* The process end, without exit handlers. */
[[noreturn]] void dosTerminate(int code);

#endif
