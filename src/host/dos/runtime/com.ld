/* WIB.COM: one segment, loaded by DOS at offset 100h after the PSP. The
   code, the constants and the data are the file; the BSS follows them in
   memory, then the heap, with the stack at the top of the segment. */
ENTRY(_start)
wib_psp = 0;
SECTIONS
{
    . = 0x100;
    .text : { KEEP(*(.text.start)) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
    __bss_start = .;
    .bss (NOLOAD) : { *(.bss .bss.* COMMON) }
    __bss_end = .;
    wib_heap_start = .;
    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.fini_array .fini_array.* .dtors) }
    ASSERT(SIZEOF(.init_array) == 0, "no constructor may run before main: the start-up runs none")
    ASSERT(__bss_end < 0xC000, "the program and its data leave no room for the heap and the stack")
}
