/* QEZSFX.EXE: code in a segment of its own (CS, offsets from 0), then in
 * the file from the next paragraph the data segment (DS = SS = ES, offsets
 * from 0): a guard word at 0 so that no object has a null address, rodata,
 * the constructor list and data; behind the file image bss, heap and stack.
 * mkexe puts the MZ header in front. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

STACK_SIZE = DEFINED(STACK_SIZE) ? STACK_SIZE : 0x0C00;
/* The heap holds only the copies of the file specs, which come from one
 * command line: the 127-byte tail or the 80-character built-in line, each
 * word with its NUL, at most 128 bytes in all. */
HEAP_SIZE = DEFINED(HEAP_SIZE) ? HEAP_SIZE : 0x100;

SECTIONS
{
    .text 0 : AT(0) {
        KEEP(*(.startup))
        *(.text .text.*)
    }
    __text_size = SIZEOF(.text);
    __text_paragraphs = (__text_size + 15) >> 4;

    .data 0 : AT(__text_paragraphs << 4) {
        LONG(0x51455A00)
        LONG(0)
        LONG(0)
        LONG(0)
        *(.rodata .rodata.*)
        . = ALIGN(4);
        __init_array_start = .;
        KEEP(*(SORT(.init_array.*)))
        KEEP(*(.init_array .ctors))
        __init_array_end = .;
        *(.data .data.*)
        . = ALIGN(16);
    }
    __data_size = SIZEOF(.data);

    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(16);
        __bss_end = .;
    }
    __heap_end = __bss_end + HEAP_SIZE;
    __stack_top = ALIGN(__heap_end + STACK_SIZE, 16);
    __segment_end = __stack_top;

    /DISCARD/ : {
        *(.eh_frame .eh_frame_hdr .comment .note .note.* .fini_array .dtors)
    }
}

ASSERT(__text_size <= 0x10000, "QEZSFX.EXE: the code does not fit its 64 KB segment")
ASSERT(__segment_end <= 0xFFF0, "QEZSFX.EXE: data, bss, heap and stack do not fit the 64 KB data segment")
