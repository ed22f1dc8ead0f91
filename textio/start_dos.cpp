// The start of a program on MS-DOS, a .COM file (the hosted systems' start is
// start_hosted.cpp). DOS jumps to offset 100h with CS, DS, ES and SS all holding the
// segment of the program segment prefix. The memory that DOS gave ends at the segment
// named at offset 2 of the prefix; SP need not lie below it (DOSBox sets FFFEh
// whatever the size of the block), so the stack goes below the lower of the two, and a
// program whose image, uninitialised data and stack do not fit there refuses to run. The
// uninitialised data is whatever the memory held. The compiled code is 32-bit code run in
// real mode, which addresses the stack through ESP, so the upper half of ESP must be zero
// before the first call.
#include <stdint.h>

#include "textio/start.h"

extern "C" {
// The first byte above the stack; an interrupted run starts its stop sequence on a fresh
// stack from here.
[[gnu::used]] uint16_t dos_stack_top;
[[noreturn]] void dos_run();
}

asm(R"(
    .pushsection .start, "ax"
    .code16
    .globl dos_start
dos_start:
    # No interrupt may push onto a stack that lies past the block before SP is moved.
    cli
    cld
    # BX: the top of the block as an offset, where the block ends below 64 KiB.
    movw %sp, %bx
    movw dos_memory_top, %ax
    movw %cs, %dx
    subw %dx, %ax
    cmpw $0x1000, %ax
    jae 2f
    shlw $4, %ax
    cmpw %ax, %bx
    jbe 2f
    movw %ax, %bx
2:
    # The last bytes up to the top stay unused, so that the stack is aligned.
    andw $0xFFF0, %bx
    movw %bx, %sp
    sti
    movw $dos_bss_end, %ax
    addw $dos_stack_reserve, %ax
    jc 1f
    cmpw %ax, %sp
    jb 1f
    movw $dos_bss_start, %di
    movw $dos_bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb
    movw %sp, dos_stack_top
    movzwl %sp, %esp
    calll dos_run
1:
    # Too little memory: nothing past the image has been touched. The exit status is DOS's
    # own error number for insufficient memory.
    movw $0x4000, %ax
    movw $1, %bx
    movw $not_enough_memory_end - not_enough_memory, %cx
    movw $not_enough_memory, %dx
    int $0x21
    movw $0x4C08, %ax
    int $0x21
not_enough_memory:
    .ascii "not enough memory\r\n"
not_enough_memory_end:
    .code16gcc
    .popsection
)");

void dos_run() { textio::run_program(0, nullptr); }
