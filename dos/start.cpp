// The entry point of a .COM program. DOS jumps to offset 100h with CS, DS, ES and SS all
// holding the segment of the program segment prefix and SP near the top of that segment
// (or of the memory that it could give); the uninitialised data is whatever the memory
// held. The compiled code is 32-bit code run in real mode, which addresses the stack
// through ESP, so the upper half of ESP must be zero before the first call.
#include "textio/program.h"
#include "textio/system.h"

extern "C" {
// The first byte above the stack, as DOS set it up; an interrupted run starts its stop
// sequence on a fresh stack from here.
[[gnu::used]] uint16_t dos_stack_top;
[[noreturn]] void dos_run();
}

asm(R"(
    .pushsection .start, "ax"
    .code16
    .globl dos_start
dos_start:
    cld
    # The last 16 bytes up to the top stay unused, so that the stack is aligned.
    andw $0xFFF0, %sp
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
    # DOS gave less memory than the program and its stack need: end at once with the
    # error number for insufficient memory.
    movw $0x4C08, %ax
    int $0x21
    .code16gcc
    .popsection
)");

void dos_run() {
    textio::sys::note_command_line(0, nullptr);
    textio::start_up();
    main_routine();
    textio::stop(0);
}
