/* TIMER.COM for bench/dos.sh: prints the BIOS tick count and the count of
 * PIT channel 0 as "TTTTTTTT CCCC" (hex) and a line end on standard output.
 * With any argument it first sets channel 0 to mode 2 (rate generator,
 * count 65536: the same 18.2 ticks a second), whose count falls by one
 * each 1/1,193,182 s, so that a later reading is a time to the PIT's unit.
 * The emulated time between two readings T1 C1 and T2 C2 is
 * ((T2 - T1) * 65536 + C1 - C2) / 1,193,182 s. */
        .code16
        .text
        .globl  _start
_start:
        cmpb    $0, 0x80                /* the command tail's length */
        je      1f
        cli
        movb    $0x34, %al              /* channel 0, low then high byte, mode 2 */
        outb    %al, $0x43
        xorb    %al, %al
        outb    %al, $0x40
        outb    %al, $0x40
        sti
1:      xorw    %ax, %ax
        movw    %ax, %es
        /* The tick count and the PIT count of one moment: read again when
         * the timer interrupt came between them. */
2:      movw    %es:0x46C, %bx
        movw    %es:0x46E, %dx
        xorb    %al, %al                /* latch channel 0 */
        outb    %al, $0x43
        inb     $0x40, %al
        movb    %al, %cl
        inb     $0x40, %al
        movb    %al, %ch
        cmpw    %es:0x46C, %bx
        jne     2b
        cmpw    %es:0x46E, %dx
        jne     2b
        movw    $text, %di
        pushw   %ds
        popw    %es
        movw    %dx, %ax
        call    hex4
        movw    %bx, %ax
        call    hex4
        incw    %di                     /* the blank */
        movw    %cx, %ax
        call    hex4
        movw    $0x4000, %ax            /* write to standard output */
        movw    $1, %bx
        movw    $textEnd - text, %cx
        movw    $text, %dx
        int     $0x21
        movw    $0x4C00, %ax
        int     $0x21

/* The four hex digits of AX at ES:DI, DI advanced. */
hex4:   movw    $4, %si
3:      rolw    $4, %ax
        pushw   %ax
        andb    $0x0F, %al
        addb    $'0', %al
        cmpb    $'9', %al
        jbe     4f
        addb    $'A' - '9' - 1, %al
4:      stosb
        popw    %ax
        decw    %si
        jnz     3b
        ret

text:   .ascii  "00000000 0000\r\n"
textEnd:
