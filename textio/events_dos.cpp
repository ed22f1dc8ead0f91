// The events of real-mode MS-DOS: the division fault (interrupt 00h), the keyboard
// interrupt (23h) and the critical error (24h), each through a handler of its own. The
// handlers are plain 16-bit code, since they start on whatever stack and data segment the
// interrupted code had; the compiler's code is 32-bit code run in real mode.
#include <stdint.h>

#include "textio/dos_calls.h"
#include "textio/events_dos.h"
#include "textio/system.h"

extern "C" {
// Set by the start file: the top of the stack, inside the block that DOS gave.
extern uint16_t dos_stack_top;

// Shared with the interrupt handlers, which reach them through CS.
[[gnu::used]] uint16_t dos_program_segment;
[[gnu::used]] volatile uint8_t dos_critical_error_seen;
[[gnu::used]] volatile uint8_t dos_critical_error_number;
[[gnu::used]] uint16_t dos_fault_offset;
[[gnu::used]] uint16_t dos_fault_segment;
[[gnu::used]] uint16_t dos_previous_division_vector[2];  // offset, segment

// The handlers; each sets its vector's address as the offset of the entry in the segment.
void dos_division_fault_entry();
void dos_interrupt_entry();
void dos_critical_error_entry();
[[noreturn]] void dos_on_division_fault();
[[noreturn]] void dos_on_interrupt();
}

// The division fault pushes the address of the faulting instruction (on a 386 and later);
// Ctrl-C reaches the program from inside a DOS service. Neither returns: both switch to the
// program's own segments and to a fresh stack, and run the stop sequence in compiled code.
//
// A critical error happens inside a DOS service, on DOS's own stack: the handler notes the
// device error number (low byte of DI) and answers "fail" (3), so that the service returns
// at once with the carry flag set. Where the service does not allow "fail", DOS ends the
// program itself, without the stop sequence; since DOS puts back its own vectors but not
// the division fault's, the handler puts that one back first.
asm(R"(
    .pushsection .text.dos_handlers, "ax"
    .code16
    .globl dos_division_fault_entry
dos_division_fault_entry:
    movw %sp, %bp
    movw (%bp), %ax
    movw %ax, %cs:dos_fault_offset
    movw 2(%bp), %ax
    movw %ax, %cs:dos_fault_segment
    call dos_enter_program
    calll dos_on_division_fault

    .globl dos_interrupt_entry
dos_interrupt_entry:
    call dos_enter_program
    calll dos_on_interrupt

# Returns with DS, ES and SS set to the program's segment and an empty stack.
dos_enter_program:
    popw %dx
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    cli
    movw %ax, %ss
    movw %cs:dos_stack_top, %sp
    sti
    movzwl %sp, %esp
    cld
    jmp *%dx

    .globl dos_critical_error_entry
dos_critical_error_entry:
    movb $1, %cs:dos_critical_error_seen
    pushw %ax
    movw %di, %ax
    movb %al, %cs:dos_critical_error_number
    popw %ax
    testb $0x08, %ah
    jnz 1f
    pushw %ds
    pushw %ax
    xorw %ax, %ax
    movw %ax, %ds
    movw %cs:dos_previous_division_vector, %ax
    movw %ax, 0
    movw %cs:dos_previous_division_vector+2, %ax
    movw %ax, 2
    popw %ax
    popw %ds
1:
    movb $3, %al
    iretw
    .code16gcc
    .popsection
)");

namespace textio::sys {

namespace {

using dos::get_vector;
using dos::set_vector;

bool catches_installed = false;
CaughtEvents layer_events = {nullptr, nullptr};
dos::Vector previous_interrupt_vector;
dos::Vector previous_critical_error_vector;

uint16_t current_code_segment() {
    uint16_t segment;
    asm("movw %%cs, %0" : "=r"(segment));
    return segment;
}

void set_vector_to(uint8_t number, void (*handler)()) {
    const dos::Vector vector = {static_cast<uint16_t>(reinterpret_cast<uintptr_t>(handler)),
                                dos_program_segment};
    set_vector(number, vector);
}

}  // namespace

void install_catches(const CaughtEvents& events) {
    layer_events = events;
    dos_program_segment = current_code_segment();
    get_vector(0x00, dos_previous_division_vector);
    get_vector(0x23, previous_interrupt_vector);
    get_vector(0x24, previous_critical_error_vector);
    catches_installed = true;
    set_vector_to(0x00, dos_division_fault_entry);
    set_vector_to(0x23, dos_interrupt_entry);
    set_vector_to(0x24, dos_critical_error_entry);
}

void undo_catches() {
    if (!catches_installed) return;
    set_vector(0x00, dos_previous_division_vector);
    set_vector(0x23, previous_interrupt_vector);
    set_vector(0x24, previous_critical_error_vector);
    catches_installed = false;
}

}  // namespace textio::sys

extern "C" void dos_on_division_fault() {
    const uint16_t segment = static_cast<uint16_t>(dos_fault_segment - dos_program_segment);
    textio::sys::layer_events.division_fault(textio::CodePlace{segment, dos_fault_offset});
    __builtin_unreachable();
}

extern "C" void dos_on_interrupt() {
    textio::sys::layer_events.keyboard_interrupt();
    __builtin_unreachable();
}
