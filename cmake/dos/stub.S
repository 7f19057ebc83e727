/* The stub of the packed QEZSFX.EXE: the start of its load image, in front
 * of the packed image that packexe writes behind it (cmake/dos/lzpack.h
 * describes the format). It unpacks the module's own load image to where
 * the loader would have put it and starts it there as the loader would:
 *
 *   1. moves itself and the packed data up, to the paragraph behind the
 *      unpacked image, copying from the end down, and goes on in the copy;
 *   2. decodes from there to the load address;
 *   3. makes the targets of the 66 E8 calls relative again;
 *   4. sets DS = ES = PSP and SS:SP to the module's own, and jumps to the
 *      module's entry, whose start-up then runs unchanged (the processor
 *      check, the bss clear, the 4Ah resize).
 *
 * The loader has given the stub SS:SP of the module (packexe copies them
 * into the header) and as much memory as the module needs; packexe checks
 * that the copy ends well below that stack. 8086 instructions only (the
 * assembler refuses others), so that an older processor gets as far as the
 * module's own check and its message. The words behind the labels stub*
 * are filled in by packexe; each holds 0xA55A until then.
 *
 * While decoding: DS:SI the packed data, ES:DI the output, DL the bits
 * left of the last byte of bits with a 1 behind them (0x80: none left), BP
 * the last offset, BX the PSP. CX is 0 between tokens. */
        .arch   i8086
        .code16
        .text
        .globl  _start
_start:
        movw    %ds, %bx
        movw    %cs, %ax                /* DS = the load address, ES = the copy */
        movw    %ax, %ds
        addw    $0xA55A, %ax            /* the unpacked image's paragraphs */
        .globl  stubMoveParagraphs
stubMoveParagraphs = . - 2
        movw    %ax, %es
        movw    $0xA55A, %cx            /* the words of stub and packed data */
        .globl  stubCopyWords
stubCopyWords = . - 2
        movw    %cx, %si                /* from the last word down: the two may overlap */
        decw    %si
        shlw    $1, %si
        movw    %si, %di
        std
        rep movsw
        cld
        pushw   %es
        movw    $moved, %ax
        pushw   %ax
        lret
moved:  pushw   %es                     /* DS = the copy, ES = the load address */
        pushw   %ds
        popw    %es
        popw    %ds
        movw    $packed, %si
        xorw    %di, %di
        movb    $0x80, %dl
        jmp     next

/* CF = the next bit; in place, since the decoder spends its time here. */
.macro  bit
        addb    %dl, %dl
        jnz     1f
        movb    (%si), %dl
        incw    %si
        adcb    %dl, %dl
1:
.endm

literal:
        movsb
next:   bit
        jnc     literal
        bit
        jc      short
        call    gamma
        decw    %cx
        decw    %cx
        jz      repeat                  /* gamma 2: the last offset again */
        decw    %cx
        movb    %cl, %ch
        lodsb
        movb    %al, %cl
        incw    %cx
        movw    %cx, %bp
repeat: call    gamma
copy:   pushw   %si
        pushw   %ds
        movw    %di, %si
        subw    %bp, %si
        pushw   %es
        popw    %ds
        rep movsb
        popw    %ds
        popw    %si
        jmp     next
short:  lodsb
        xorb    %ah, %ah
        shrw    $1, %ax                 /* CF: the length's bit */
        jz      unfilter                /* offset 0: the end */
        movw    %ax, %bp
        movb    $1, %cl
        adcb    %cl, %cl
        jmp     copy

/* CX = a gamma number. */
gamma:  movw    $1, %cx
2:      bit
        adcw    %cx, %cx
        bit
        jc      2b
        ret

/* The calls: a 66 E8 at offset I jumps to I + 6 + the displacement, which
 * the packer stored as the sum. CX counts the offsets left where a call
 * can start (the image's length - 5 at first), DI is the next of them. */
unfilter:
        pushw   %es
        popw    %ds
        xorw    %di, %di
        movw    $0xA55A, %cx
        .globl  stubFilterEnd
stubFilterEnd = . - 2
        movb    $0x66, %al
3:      jcxz    start
        repne scasb
        jne     start
        cmpb    $0xE8, (%di)
        jne     3b
        leaw    5(%di), %dx
        subw    %dx, 1(%di)
        sbbw    $0, 3(%di)
        addw    $5, %di
        subw    $5, %cx
        jnb     3b

/* The module's own start, as the loader would make it. */
start:  movw    %ds, %ax
        movw    %ax, %cx
        addw    $0xA55A, %cx            /* SS, from the load address */
        .globl  stubStackSegment
stubStackSegment = . - 2
        cli
        movw    %cx, %ss
        movw    $0xA55A, %sp
        .globl  stubStackPointer
stubStackPointer = . - 2
        sti
        movw    %bx, %ds
        movw    %bx, %es
        pushw   %ax
        movw    $0xA55A, %ax            /* IP */
        .globl  stubEntry
stubEntry = . - 2
        pushw   %ax
        lret

/* In clear, so that tools and a person with a hex viewer know the module. */
        .ascii  "QEZ Archive Self-Extractor"
packed:
        .section .note.GNU-stack, "", @progbits
