/* IMAGESUM: a DOS program for the stub's tests: prints a hash of its own
 * load image as four hex digits and a line end. The test puts the image's
 * length into the word behind the first jump and any bytes behind the code;
 * the hash runs over every byte B of the image: H = (H rotated left by 1)
 * + B, from H = 0. 8086 instructions, no data segment, no stack of its own
 * but the header's. */
        .arch   i8086
        .code16
        .text
        .globl  _start
_start: jmp     1f
length: .word   0
1:      pushw   %cs
        popw    %ds
        xorw    %si, %si
        movw    length, %cx
        xorw    %dx, %dx
        xorb    %ah, %ah
2:      jcxz    3f
        lodsb
        rolw    $1, %dx
        addw    %ax, %dx
        decw    %cx
        jmp     2b
3:      movw    $4, %bx
4:      movb    $4, %cl
        rolw    %cl, %dx
        movb    %dl, %al
        andb    $0x0F, %al
        addb    $'0', %al
        cmpb    $'9', %al
        jbe     5f
        addb    $'A' - '9' - 1, %al
5:      pushw   %dx
        movb    %al, %dl
        movb    $2, %ah
        int     $0x21
        popw    %dx
        decw    %bx
        jnz     4b
        movw    $0x4C00, %ax
        int     $0x21
        .section .note.GNU-stack, "", @progbits
