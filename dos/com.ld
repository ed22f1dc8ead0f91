/* A .COM program: one segment that begins with the 256-byte program segment prefix,
   which DOS builds, followed by the program image as loaded from the file. Code, data and
   stack share the segment, so every address is an offset from its start. The linker makes
   an ELF file with these addresses (for nm and addr2line); objcopy turns it into the flat
   .COM image, which ends where the uninitialised data begins. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(dos_start)

/* What the stack needs at least, below the top of the segment. */
dos_stack_reserve = 0x1000;

/* Fields of the program segment prefix: the segment after the program's memory, the
   segment of the environment, the command tail. */
dos_memory_top = 0x02;
dos_environment_segment = 0x2C;
dos_command_tail_length = 0x80;
dos_command_tail = 0x81;

SECTIONS
{
    . = 0x100;
    .text : {
        KEEP(*(.start))
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    /* Static objects that need code to run before the program would be left unmade. */
    .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
    ASSERT(SIZEOF(.init_array) == 0, "a static object needs a constructor at start-up")
    .bss (NOLOAD) : {
        dos_bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        dos_bss_end = .;
    }
    ASSERT(dos_bss_end + dos_stack_reserve <= 0x10000, "the program does not fit in 64 KiB")

    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.fini_array*) *(.dtors*) }
}
