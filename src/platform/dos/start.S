/* Start-up and the few routines that must be assembler: the entry from the
 * DOS loader, INT 21h with a register block, EXEC, and the Ctrl-Break and
 * critical-error handlers.
 *
 * The C++ code is 32-bit code run in 16-bit mode: calls push 32-bit return
 * addresses (calll/retl). It passes the first three arguments in EAX, EDX
 * and ECX (-mregparm=3); the routines here that take arguments are declared
 * regparm(0) and find them on the stack as 32-bit words. Registers EBX,
 * ESI, EDI, EBP and DS, ES, SS are preserved across calls; the direction
 * flag is clear.
 */
        .code16

        .section .startup, "ax"
        .globl  _start
_start:
        /* The loader left DS = ES = PSP and SS:SP = the data segment and
         * the top of the stack (from the header). Until the processor is
         * known to be a 386, 8086 instructions only. */
        callw   cpuFlagsSample
        callw   cpuOlderThan386
        jc      cpuTooOld
        movw    %ds, %bx
        movw    %ss, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %cs:dataSegmentInCode
        movl    $__stack_top, %esp      /* upper half of ESP cleared */
        xorl    %ebp, %ebp
        cld
        /* The bss lies behind the file image: clear it. */
        movl    $__bss_start, %edi
        movl    $__bss_end, %ecx
        subl    %edi, %ecx
        xorl    %eax, %eax
        rep stosb
        movw    %bx, dosPspSegment
        movw    %ds, dosDataSegment
        movw    %cs, dosCodeSegment
        calll   dosStart                /* never returns */
        hlt

/* The processor tells itself by the top four bits of FLAGS: the 8086 and
 * the 80186 keep them set, the 286 in real mode keeps them clear, and a 386
 * lets a program change them. The test is in two parts, so that the
 * run-time checks can give the verdict FLAGS of every kind of processor.
 *
 * cpuFlagsSample: AX = FLAGS after bits 12 to 15 were cleared, BX = FLAGS
 * after they were set; FLAGS itself as before. */
        .globl  cpuFlagsSample
cpuFlagsSample:
        pushfw
        pushfw
        popw    %ax
        andw    $0x0FFF, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        movw    %ax, %bx
        orw     $0xF000, %bx
        pushw   %bx
        popfw
        pushfw
        popw    %bx
        popfw
        retw

/* cpuOlderThan386: given the samples in AX and BX, carry set for an 8086,
 * 80186 or 286. AX is changed. */
        .globl  cpuOlderThan386
cpuOlderThan386:
        andw    $0xF000, %ax
        cmpw    $0xF000, %ax
        je      5f
        testw   $0xF000, %bx
        jz      5f
        clc
        retw
5:      stc
        retw

/* cpuTooOld: the one line on standard error, exit code 1. */
        .globl  cpuTooOld
cpuTooOld:
        pushw   %cs
        popw    %ds
        movw    $0x4000, %ax
        movw    $2, %bx
        movw    $tooOldEnd - tooOld, %cx
        movw    $tooOld, %dx
        int     $0x21
        movw    $0x4C01, %ax
        int     $0x21
tooOld: .ascii  "QEZSFX needs a 386 or later processor.\r\n"
tooOldEnd:

/* Each routine in a section of its own, so that the linker drops what a
 * program does not call (the module makes its DOS calls in place). */

/* void dosInt(DosRegs* r) */
        .section .text.dosInt, "ax"
        .globl  dosInt
dosInt:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        movl    20(%esp), %ebp          /* r: addressed through SS */
        pushw   %ds
        pushw   %es
        movw    0(%bp), %ax
        movw    2(%bp), %bx
        movw    4(%bp), %cx
        movw    6(%bp), %dx
        movw    8(%bp), %si
        movw    10(%bp), %di
        movw    14(%bp), %es
        testb   $1, 16(%bp)
        movw    12(%bp), %ds            /* moves leave the flags alone */
        jz      1f
        stc
        int     $0x21
        jmp     2f
1:      clc
        int     $0x21
2:      pushfw
        movw    %ax, 0(%bp)
        movw    %bx, 2(%bp)
        movw    %cx, 4(%bp)
        movw    %dx, 6(%bp)
        movw    %si, 8(%bp)
        movw    %di, 10(%bp)
        movw    %ds, 12(%bp)
        movw    %es, 14(%bp)
        popw    16(%bp)
        popw    %es
        popw    %ds
        cld
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        retl

/* int dosExec(const char* path, void* block): EXEC may change every
 * register but CS:IP, so the stack is kept in CS. */
        .section .text.dosExec, "ax"
        .globl  dosExec
dosExec:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        movl    20(%esp), %edx
        movl    24(%esp), %ebx
        pushw   %ds
        pushw   %es
        movw    %ss, %cs:savedSs
        movl    %esp, %cs:savedEsp
        movw    $0x4B00, %ax
        int     $0x21
        cli
        movw    %cs:savedSs, %ss
        movl    %cs:savedEsp, %esp
        sti
        popw    %es                     /* pops and moves keep the carry */
        popw    %ds
        movl    $-1, %eax
        jc      3f
        xorl    %eax, %eax
3:      cld
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        retl

/* INT 23h, Ctrl-Break: DOS calls it at a DOS call with the registers and
 * the stack of that call. The handler the core installed runs in C++;
 * when it returns (or the stack is not ours) the program goes on. */
        .text
        .globl  dosBreakEntry
dosBreakEntry:
        pushal
        pushw   %ds
        pushw   %es
        movw    %ss, %ax
        cmpw    %cs:dataSegmentInCode, %ax
        jne     4f
        movw    %ax, %ds
        movw    %ax, %es
        movzwl  %sp, %esp
        cld
        calll   dosBreakSignal
4:      popw    %es
        popw    %ds
        popal
        iret

/* INT 24h, critical error: answer Fail, so that the DOS call fails and
 * the program's own error path and clean-up run. */
        .globl  dosCriticalErrorEntry
dosCriticalErrorEntry:
        movb    $3, %al
        iret

dataSegmentInCode:
        .word   0
savedSs:
        .word   0
savedEsp:
        .long   0

        .section .note.GNU-stack, "", @progbits
