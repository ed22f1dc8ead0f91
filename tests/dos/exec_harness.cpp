// HARNESS.COM, a test aid: starts a program with EXEC and stands between it and DOS,
// counting the program's calls of interrupt 21h, so that a test can make at a chosen call
// what DOSBox never makes there: a keyboard interrupt request, or a critical error. It can
// also start the program in a block of memory of a chosen size. It uses nothing of the
// layer. Its command line, numbers in decimal:
//   HARNESS T LOGFILE PROGRAM WORDS     writes each call's AX, BX and CX to LOGFILE
//   HARNESS I N M PROGRAM WORDS         interrupt 23h at call N and again at call M (0: none)
//   HARNESS E N DEVICE PROGRAM WORDS    interrupt 24h at call N, device error number DEVICE
//   HARNESS A N DEVICE PROGRAM WORDS    the same, but DOS does not allow "fail"
//   HARNESS M PARAGRAPHS PROGRAM WORDS  the program gets a block of that many paragraphs
//   HARNESS C HANDLES PROGRAM WORDS     the program starts without the standard handles
//                                       whose bits HANDLES sets (1: handle 0, 2: handle 1,
//                                       ...); the harness keeps copies and puts them back
//   HARNESS V MAJOR PROGRAM WORDS       the version query (30h) answers MAJOR.0
// A D after the mode letter (TD, ID, ...) makes standard output answer the device query as
// a character device, though it goes to a file, as a console does on a terminal.
//
// What DOS does, and the harness with it:
// - A keyboard interrupt is noticed on entry to a service, before it does anything: DOS
//   calls interrupt 23h with the caller's registers and stack as they were at its int 21h.
//   If the handler returns with IRET, DOS runs the service anew.
// - A critical error calls interrupt 24h on the caller's own stack, as it was at its
//   int 21h: below the int 21h frame of the caller DOS puts its registers AX, BX, CX, DX,
//   SI, DI, BP, DS, ES, then the int 24h frame. AH holds the flags (bit 7: not a disk; bit 0: writing; bits 1-2: the
//   area; bits 3, 4, 5: fail, retry, ignore allowed), AL the drive, the low byte of DI the
//   device error number, BP:SI the device header. The handler must keep SS, SP, DS, ES,
//   BX, CX and DX and may call no service but 01h-0Ch, 30h and 59h (the program's handler
//   needs none, so the harness takes any call there as wrong). Its answer in AL:
//   0 ignore, 1 retry (both: here the service is then run for real), 2 abort, 3 fail (the
//   service returns with the carry flag set and AX 53h). An answer that is not allowed is
//   taken as fail, and a fail that is not allowed as abort, which ends the program with
//   exit status 0 (and DOS puts back interrupts 22h to 24h, but not 00h).
// - The harness's own interrupt 23h, which the program finds as the handling it had
//   before, ignores the request (returns with IRET), so the service is run anew.
// - EXEC gives a .COM program the largest free block. For M the harness leaves free only
//   that block and a smaller one below it for the copy of the environment, and allocates
//   the block after it, whose memory control block, and its memory as far as the program
//   could reach, must be as they were after the run.
// The harness checks, as the program ends, that interrupts 00h, 23h and 24h are what they
// were before EXEC (at an abort only 00h, since DOS puts back the other two).
// What the harness finds wrong it writes to standard output after the program has ended,
// one line each, beginning with "harness:"; it ends with the program's exit status.
#include <stdint.h>

#include "textio/dos_calls.h"

extern "C" {
// The command tail in the program segment prefix, named by the linker script.
extern const uint8_t dos_command_tail_length;
extern const uint8_t dos_command_tail[127];

[[noreturn]] void harness_main();
void harness_hook_entry();
void harness_ignore_interrupt();
uint16_t harness_hook_decide();
uint16_t harness_hook_answer();

struct Frame {
    uint16_t ax, bx, cx, dx, si, di, bp, ds, es, ss, sp;
};

// Shared with the code below, which reaches them through CS.
[[gnu::used]] uint16_t harness_segment;
[[gnu::used]] uint16_t harness_previous_dos[2];  // offset, segment
[[gnu::used]] Frame harness_caller;              // the registers at the program's int 21h
[[gnu::used]] Frame harness_given;               // what interrupt 24h is called with
[[gnu::used]] Frame harness_left;                // what its handler returned with
[[gnu::used]] uint8_t harness_return_carry;
[[gnu::used]] uint8_t harness_restarting;
[[gnu::used]] uint8_t harness_inside_critical_error;
[[gnu::used]] uint16_t harness_action;
[[gnu::used]] uint32_t harness_exec_stack;
[[gnu::used]] uint16_t harness_exec_stack_segment;
[[gnu::used]] uint8_t harness_main_stack[2048];
[[gnu::used]] uint8_t harness_hook_stack[1024];
}

// What the hook does with a call once it has decided.
constexpr uint16_t action_pass_on = 0;    // to DOS, as the program made it
constexpr uint16_t action_interrupt = 1;  // interrupt 23h first, then to DOS
constexpr uint16_t action_return = 2;     // back to the program with harness_caller
constexpr uint16_t action_critical_error = 3;

asm(R"(
    .pushsection .start, "ax"
    .code16

    # The registers as they are, into the 11 words at place: AX BX CX DX SI DI BP DS ES
    # SS SP.
    .macro save_registers place
    movw %ax, %cs:\place
    movw %bx, %cs:\place+2
    movw %cx, %cs:\place+4
    movw %dx, %cs:\place+6
    movw %si, %cs:\place+8
    movw %di, %cs:\place+10
    movw %bp, %cs:\place+12
    movw %ds, %cs:\place+14
    movw %es, %cs:\place+16
    movw %ss, %cs:\place+18
    movw %sp, %cs:\place+20
    .endm

    # BX CX DX SI DI BP from the words at place, as save_registers left them.
    .macro load_registers place
    movw %cs:\place+2, %bx
    movw %cs:\place+4, %cx
    movw %cs:\place+6, %dx
    movw %cs:\place+8, %si
    movw %cs:\place+10, %di
    movw %cs:\place+12, %bp
    .endm

    # The harness's own segments and the stack of its hook, for a call into C++.
    .macro onto_hook_stack
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    cli
    movw %ax, %ss
    movl $harness_hook_stack + 1024, %esp
    sti
    cld
    .endm
    .globl dos_start
dos_start:
    cli
    cld
    movw $dos_bss_start, %di
    movw $dos_bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb
    movl $harness_main_stack + 2048, %esp
    sti
    calll harness_main

    .globl harness_ignore_interrupt
harness_ignore_interrupt:
    iretw

    .globl harness_hook_entry
harness_hook_entry:
    # The harness's own calls go straight to DOS.
    pushw %bp
    movw %sp, %bp
    pushw %ax
    movw 4(%bp), %ax
    cmpw %cs:harness_segment, %ax
    popw %ax
    popw %bp
    jne 1f
    ljmpw *%cs:harness_previous_dos
1:
    save_registers harness_caller
    onto_hook_stack
    calll harness_hook_decide
2:
    movw %ax, %cs:harness_action
    cli
    movw %cs:harness_caller+18, %ss
    movw %cs:harness_caller+20, %sp
    sti
    cmpw $3, %ax
    je 5f
    load_registers harness_caller
    movw %cs:harness_caller+14, %ds
    movw %cs:harness_caller+16, %es
    movw %cs:harness_caller, %ax
    cmpw $1, %cs:harness_action
    je 3f
    cmpw $2, %cs:harness_action
    je 4f
    ljmpw *%cs:harness_previous_dos
3:
    int $0x23
    # The request was ignored: the service runs anew, with its call counted once.
    movb $1, %cs:harness_restarting
    jmp 1b
4:
    pushw %bp
    movw %sp, %bp
    andw $0xFFFE, 6(%bp)
    cmpb $0, %cs:harness_return_carry
    je 6f
    orw $1, 6(%bp)
6:
    popw %bp
    iretw

5:
    # Interrupt 24h on the caller's stack, as DOS issues it: below the frame of the
    # caller's int 21h, its registers as they were at that call.
    pushw %cs:harness_caller+16
    pushw %cs:harness_caller+14
    pushw %cs:harness_caller+12
    pushw %cs:harness_caller+10
    pushw %cs:harness_caller+8
    pushw %cs:harness_caller+6
    pushw %cs:harness_caller+4
    pushw %cs:harness_caller+2
    pushw %cs:harness_caller
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %cs:harness_given+14
    movw %ax, %cs:harness_given+16
    movw %ss, %cs:harness_given+18
    movw %sp, %cs:harness_given+20
    load_registers harness_given
    movw %cs:harness_given, %ax
    movb $1, %cs:harness_inside_critical_error
    int $0x24
    movb $0, %cs:harness_inside_critical_error
    save_registers harness_left
    onto_hook_stack
    calll harness_hook_answer
    jmp 2b
    .code16gcc
    .popsection
)");

namespace {

using textio::dos::call_dos;
using textio::dos::offset_of;
using textio::dos::Registers;
using textio::dos::set_vector;

uint16_t far_word(uint16_t segment, uint16_t offset) {
    uint16_t word;
    uint32_t at = offset;
    asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%2), %0" : "=r"(word) : "r"(segment), "r"(at));
    return word;
}

void put_far_word(uint16_t segment, uint16_t offset, uint16_t word) {
    uint32_t at = offset;
    asm volatile("movw %w0, %%fs\n\tmovw %w2, %%fs:(%1)"
                 :
                 : "r"(segment), "r"(at), "r"(word)
                 : "memory");
}

uint32_t vector(uint8_t number) {
    const uint16_t at = static_cast<uint16_t>(number * 4);
    return static_cast<uint32_t>(far_word(0, static_cast<uint16_t>(at + 2))) << 16 |
           far_word(0, at);
}

// What the harness found wrong, one bit each, and the lines that say so.
enum Complaint : uint16_t {
    complaint_vectors_at_exit = 1,
    complaint_division_vector_at_abort = 2,
    complaint_vectors_after_run = 4,
    complaint_call_in_critical_error = 8,
    complaint_registers_changed = 16,
    complaint_bad_answer = 32,
    complaint_block_size = 64,
    complaint_trace_full = 128,
    complaint_no_log = 256,
    complaint_block_after_overwritten = 512,
};
const char* const complaint_texts[] = {
    "harness: the program ended with interrupt 00h, 23h or 24h not put back\r\n",
    "harness: the program was aborted with interrupt 00h not put back\r\n",
    "harness: after the run interrupt 00h, 23h or 24h is not as before\r\n",
    "harness: the int 24h handler called DOS\r\n",
    "harness: the int 24h handler changed SS, SP, DS, ES, BX, CX or DX\r\n",
    "harness: the int 24h handler gave an answer that is not 0 to 3\r\n",
    "harness: the program did not get the block size asked for\r\n",
    "harness: too many calls to trace\r\n",
    "harness: the log file cannot be written\r\n",
    "harness: the program wrote past its block\r\n",
};
uint16_t complaints = 0;

// The run as the command line asks for it.
char mode = 0;
bool device_console = false;
uint16_t closed_handles = 0;
uint8_t faked_version = 0;
uint16_t kept_handles[5];
uint16_t interrupt_at = 0;
uint16_t second_interrupt_at = 0;
uint16_t critical_error_at = 0;
uint8_t device_error_number = 0;
uint16_t wanted_paragraphs = 0;
char log_name[80];
char program_name[80];
uint8_t program_tail[128];  // a length byte, the bytes, CR

uint16_t call_count = 0;
uint16_t block_after = 0;  // the block allocated right after the program's, for M
uint16_t block_after_size = 0;
uint16_t overwritten_at = 0;  // the first word past the block found changed, as an offset
uint16_t given_paragraphs = 0;
constexpr uint16_t trace_capacity = 2048;
uint16_t trace[trace_capacity][3];
uint32_t vectors_before[3];
const uint8_t caught[3] = {0x00, 0x23, 0x24};

// A device header as DOS keeps one in each driver; only its attribute word says anything.
struct DeviceHeader {
    uint16_t next[2];
    uint16_t attributes;
    uint16_t strategy;
    uint16_t interrupt;
    char name[8];
};
DeviceHeader disk_header = {{0xFFFF, 0xFFFF}, 0x0000, 0, 0, {1, 0, 0, 0, 0, 0, 0, 0}};
DeviceHeader console_header = {{0xFFFF, 0xFFFF}, 0x8013, 0, 0,
                               {'C', 'O', 'N', ' ', ' ', ' ', ' ', ' '}};

void write_bytes(uint16_t handle, const void* bytes, uint16_t count) {
    Registers r{0x4000, handle, count, offset_of(bytes), 0, 0};
    call_dos(r);
}

void write_text(uint16_t handle, const char* text) {
    uint16_t length = 0;
    while (text[length] != 0) ++length;
    write_bytes(handle, text, length);
}

[[noreturn]] void end_harness(uint8_t status) {
    Registers r{static_cast<uint16_t>(0x4C00 | status), 0, 0, 0, 0, 0};
    call_dos(r);
    __builtin_unreachable();
}

// The command line.
const uint8_t* tail_at;
const uint8_t* tail_end;

void skip_blanks() {
    while (tail_at < tail_end && *tail_at <= ' ') ++tail_at;
}

void next_word(char* into, uint16_t capacity) {
    skip_blanks();
    uint16_t length = 0;
    for (; tail_at < tail_end && *tail_at > ' '; ++tail_at)
        if (length + 1 < capacity) into[length++] = static_cast<char>(*tail_at);
    into[length] = 0;
}

uint16_t next_number() {
    char word[8];
    next_word(word, sizeof word);
    uint16_t value = 0;
    for (const char* at = word; *at >= '0' && *at <= '9'; ++at)
        value = static_cast<uint16_t>(value * 10 + (*at - '0'));
    return value;
}

[[noreturn]] void usage() {
    write_text(1, "harness: usage: HARNESS T|I|E|A|M|C|V[D] ... PROGRAM WORDS\r\n");
    end_harness(254);
}

void read_command_line() {
    tail_at = dos_command_tail;
    tail_end = tail_at + dos_command_tail_length;
    char word[8];
    next_word(word, sizeof word);
    mode = word[0];
    device_console = word[1] == 'D';
    switch (mode) {
    case 'T': next_word(log_name, sizeof log_name); break;
    case 'I':
        interrupt_at = next_number();
        second_interrupt_at = next_number();
        break;
    case 'E':
    case 'A':
        critical_error_at = next_number();
        device_error_number = static_cast<uint8_t>(next_number());
        break;
    case 'M': wanted_paragraphs = next_number(); break;
    case 'C': closed_handles = next_number(); break;
    case 'V': faked_version = static_cast<uint8_t>(next_number()); break;
    default: usage();
    }
    next_word(program_name, sizeof program_name);
    if (program_name[0] == 0) usage();
    uint8_t length = 0;
    while (tail_at < tail_end && length < 126) program_tail[1 + length++] = *tail_at++;
    program_tail[0] = length;
    program_tail[1 + length] = '\r';
}

// The block after the program's, as far as the program's 64 KiB reach, holds this
// pattern, so that any byte that the program writes past its own block shows. The last
// paragraph is left out: DOSBox starts every .COM with SP at FFFEh and writes there
// itself, whatever the size of the block.
constexpr uint16_t pattern = 0xA55A;

// The paragraphs of the block after the program's that lie within its 64 KiB.
uint16_t reachable_paragraphs_after() {
    const uint32_t reach = 0x1000u - wanted_paragraphs - 2u;
    if (wanted_paragraphs + 2u >= 0x1000u) return 0;
    return static_cast<uint16_t>(reach < block_after_size ? reach : block_after_size);
}

void fill_block_after() {
    for (uint16_t p = 0; p < reachable_paragraphs_after(); ++p)
        for (uint16_t at = 0; at < 16; at = static_cast<uint16_t>(at + 2))
            put_far_word(static_cast<uint16_t>(block_after + p), at, pattern);
}

// A memory control block: 'M' or 'Z', the owner's segment, the size in paragraphs.
bool block_after_intact() {
    if (block_after == 0) return true;
    const uint16_t control = static_cast<uint16_t>(block_after - 1);
    const uint8_t kind = static_cast<uint8_t>(far_word(control, 0));
    if (!(kind == 'M' || kind == 'Z') || far_word(control, 1) != harness_segment ||
        far_word(control, 3) != block_after_size)
        return false;
    for (uint16_t p = 0; p < reachable_paragraphs_after(); ++p)
        for (uint16_t at = 0; at < 16; at = static_cast<uint16_t>(at + 2))
            if (far_word(static_cast<uint16_t>(block_after + p), at) != pattern) {
                overwritten_at = static_cast<uint16_t>((wanted_paragraphs + 1 + p) * 16 + at);
                return false;
            }
    return true;
}

// Keeps the harness's own block small, and for M leaves only two blocks free: one of the
// size asked for, and a smaller one below it that takes the copy of the environment that
// EXEC makes first; all other memory is allocated, so that the program gets the first
// block (the largest free one) and finds an allocated block after it.
uint16_t allocate(uint16_t paragraphs) {
    Registers r{0x4800, paragraphs, 0, 0, 0, 0};
    return call_dos(r) ? 0 : r.ax;
}

uint16_t largest_free_block() {
    Registers r{0x4800, 0xFFFF, 0, 0, 0, 0};
    call_dos(r);
    return r.bx;
}

void release(uint16_t segment) {
    uint16_t ax = 0x4900;
    asm volatile("pushw %%es\n\tmovw %w1, %%es\n\tint $0x21\n\tpopw %%es"
                 : "+a"(ax)
                 : "r"(segment)
                 : "memory", "cc");
}

void resize(uint16_t segment, uint16_t paragraphs) {
    uint16_t ax = 0x4A00;
    asm volatile("pushw %%es\n\tmovw %w2, %%es\n\tint $0x21\n\tpopw %%es"
                 : "+a"(ax), "+b"(paragraphs)
                 : "r"(segment)
                 : "memory", "cc");
}

extern "C" const uint8_t dos_bss_end[];

void arrange_memory() {
    const uint16_t own = static_cast<uint16_t>((offset_of(dos_bss_end) + 15) / 16);
    resize(harness_segment, own);
    if (wanted_paragraphs == 0) return;
    // First all free memory, the largest block first; then that block is cut, from its
    // start, into the four wanted (DOS allocates first fit), and two of them are freed.
    const uint16_t largest = allocate(largest_free_block());
    for (int blocks = 0; blocks < 64; ++blocks) {
        const uint16_t size = largest_free_block();
        if (size == 0 || allocate(size) == 0) break;
    }
    resize(largest, 0x100);
    const uint16_t environment = largest;
    allocate(1);
    const uint16_t program = allocate(wanted_paragraphs);
    block_after_size = largest_free_block();
    block_after = allocate(block_after_size);
    fill_block_after();
    release(program);
    release(environment);
}

void note_vectors(uint32_t (&into)[3]) {
    for (int i = 0; i < 3; ++i) into[i] = vector(caught[i]);
}

bool vectors_as_before() {
    uint32_t now[3];
    note_vectors(now);
    for (int i = 0; i < 3; ++i)
        if (now[i] != vectors_before[i]) return false;
    return true;
}

// EXEC, which in DOS before version 4 keeps no register but CS and IP.
uint16_t run_program() {
    struct {
        uint16_t environment;
        uint16_t tail[2];
        uint16_t first_fcb[2];
        uint16_t second_fcb[2];
    } block = {0,
               {offset_of(program_tail), harness_segment},
               {0x5C, harness_segment},
               {0x6C, harness_segment}};
    uint16_t ax = 0x4B00;
    bool failed;
    asm volatile(
        "pushal\n\t"
        "pushw %%ds\n\t"
        "pushw %%es\n\t"
        "movl %%esp, %%cs:harness_exec_stack\n\t"
        "movw %%ss, %%cs:harness_exec_stack_segment\n\t"
        "int $0x21\n\t"
        "cli\n\t"
        "movw %%cs:harness_exec_stack_segment, %%ss\n\t"
        "movl %%cs:harness_exec_stack, %%esp\n\t"
        "sti\n\t"
        "popw %%es\n\t"
        "popw %%ds\n\t"
        "movw %%ax, %%cs:harness_action\n\t"
        "setc %%al\n\t"
        "movb %%al, %%cs:harness_return_carry\n\t"
        "popal\n\t"
        "cld"
        : "+a"(ax)
        : "d"(offset_of(program_name)), "b"(offset_of(&block))
        : "memory", "cc");
    failed = harness_return_carry != 0;
    harness_return_carry = 0;
    if (failed) return harness_action;
    return 0;
}

// The copies (45h) take handles above 4, which the program inherits too.
void close_standard_handles() {
    for (uint16_t handle = 0; handle < 5; ++handle) {
        if ((closed_handles & (1u << handle)) == 0) continue;
        Registers copy{0x4500, handle, 0, 0, 0, 0};
        call_dos(copy);
        kept_handles[handle] = copy.ax;
        Registers closing{0x3E00, handle, 0, 0, 0, 0};
        call_dos(closing);
    }
}

void put_back_standard_handles() {
    for (uint16_t handle = 0; handle < 5; ++handle) {
        if ((closed_handles & (1u << handle)) == 0) continue;
        Registers back{0x4600, kept_handles[handle], handle, 0, 0, 0};
        call_dos(back);
        Registers closing{0x3E00, kept_handles[handle], 0, 0, 0, 0};
        call_dos(closing);
    }
}

uint16_t exit_status_of_program() {
    Registers r{0x4D00, 0, 0, 0, 0, 0};
    call_dos(r);
    return r.ax;
}

char hex_digit(uint16_t value) { return "0123456789ABCDEF"[value & 0xF]; }

void put_hex(char* at, uint16_t value) {
    for (int i = 3; i >= 0; --i, value = static_cast<uint16_t>(value >> 4)) at[i] = hex_digit(value);
}

void write_trace() {
    Registers r{0x3C00, 0, 0, offset_of(log_name), 0, 0};
    if (call_dos(r)) {
        complaints |= complaint_no_log;
        return;
    }
    const uint16_t handle = r.ax;
    const uint16_t count = call_count < trace_capacity ? call_count : trace_capacity;
    for (uint16_t i = 0; i < count; ++i) {
        char line[] = "0000 0000 0000\r\n";
        for (int word = 0; word < 3; ++word) put_hex(line + 5 * word, trace[i][word]);
        write_bytes(handle, line, sizeof line - 1);
    }
    Registers c{0x3E00, handle, 0, 0, 0, 0};
    call_dos(c);
}

uint8_t current_drive() {
    Registers r{0x1900, 0, 0, 0, 0, 0};
    call_dos(r);
    return static_cast<uint8_t>(r.ax);
}

bool is_character_device(uint16_t handle) {
    Registers r{0x4400, handle, 0, 0, 0, 0};
    return !call_dos(r) && (r.dx & 0x80) != 0;
}

bool uses_handle(uint8_t function) {
    return function == 0x3E || function == 0x3F || function == 0x40 || function == 0x42 ||
           function == 0x44;
}

// The registers with which DOS would call interrupt 24h for the program's call.
void prepare_critical_error() {
    const uint8_t function = static_cast<uint8_t>(harness_caller.ax >> 8);
    const bool writing = function == 0x40 || function == 0x3C || function == 0x3E;
    const bool data_area = function == 0x3F || function == 0x40;
    const bool device =
        uses_handle(function) && (is_character_device(harness_caller.bx) ||
                                  (device_console && harness_caller.bx == 1));
    uint8_t flags = mode == 'A' ? 0x30 : 0x38;
    if (device) flags |= 0x80;
    flags |= static_cast<uint8_t>((data_area ? 3 : 2) << 1);
    if (writing) flags |= 0x01;
    const uint8_t drive = device ? 0 : current_drive();
    harness_given = harness_caller;
    harness_given.ax = static_cast<uint16_t>(flags << 8 | drive);
    // DOS leaves the high byte of DI as it happens to be.
    harness_given.di = static_cast<uint16_t>(0xA500 | device_error_number);
    harness_given.bp = harness_segment;
    harness_given.si = offset_of(device ? &console_header : &disk_header);
}

[[noreturn]] void abort_program() {
    if (vector(0x00) != vectors_before[0]) complaints |= complaint_division_vector_at_abort;
    // The current process is the program's: this ends it, and EXEC returns.
    end_harness(0);
}

}  // namespace

// Decides what becomes of one call of the program; may change harness_caller, which is
// what the program gets back when the call returns here.
uint16_t harness_hook_decide() {
    if (harness_inside_critical_error != 0) {
        complaints |= complaint_call_in_critical_error;
        return action_pass_on;
    }
    const uint8_t function = static_cast<uint8_t>(harness_caller.ax >> 8);
    if (harness_restarting != 0) {
        harness_restarting = 0;
    } else {
        ++call_count;
        if (call_count == 1 && wanted_paragraphs != 0) {
            given_paragraphs = far_word(static_cast<uint16_t>(harness_caller.ss - 1), 3);
            if (given_paragraphs != wanted_paragraphs) complaints |= complaint_block_size;
        }
        if (mode == 'T') {
            if (call_count <= trace_capacity) {
                trace[call_count - 1][0] = harness_caller.ax;
                trace[call_count - 1][1] = harness_caller.bx;
                trace[call_count - 1][2] = harness_caller.cx;
            } else {
                complaints |= complaint_trace_full;
            }
        }
        if (function == 0x4C && !vectors_as_before()) complaints |= complaint_vectors_at_exit;
        if (call_count == interrupt_at || call_count == second_interrupt_at)
            return action_interrupt;
        if (call_count == critical_error_at) {
            prepare_critical_error();
            return action_critical_error;
        }
    }
    if (faked_version != 0 && function == 0x30) {
        harness_caller.ax = faked_version;
        harness_return_carry = 0;
        return action_return;
    }
    if (device_console && harness_caller.ax == 0x4400 && harness_caller.bx == 1) {
        // A character device, standard input and output, not at its end.
        harness_caller.dx = 0x00D3;
        harness_caller.ax = harness_caller.dx;
        harness_return_carry = 0;
        return action_return;
    }
    return action_pass_on;
}

// Acts on the answer of the program's interrupt 24h handler.
uint16_t harness_hook_answer() {
    const Frame& g = harness_given;
    const Frame& l = harness_left;
    if (l.ss != g.ss || l.sp != g.sp || l.ds != g.ds || l.es != g.es || l.bx != g.bx ||
        l.cx != g.cx || l.dx != g.dx)
        complaints |= complaint_registers_changed;
    const uint8_t allowed = static_cast<uint8_t>(g.ax >> 8);
    uint8_t answer = static_cast<uint8_t>(l.ax);
    if (answer > 3) {
        complaints |= complaint_bad_answer;
        abort_program();
    }
    if ((answer == 0 && (allowed & 0x20) == 0) || (answer == 1 && (allowed & 0x10) == 0))
        answer = 3;
    if (answer == 3 && (allowed & 0x08) == 0) answer = 2;
    if (answer == 2) abort_program();
    if (answer == 3) {
        harness_caller.ax = 0x53;
        harness_return_carry = 1;
        return action_return;
    }
    return action_pass_on;
}

void harness_main() {
    asm("movw %%cs, %0" : "=r"(harness_segment));
    read_command_line();
    arrange_memory();
    set_vector(0x23, {static_cast<uint16_t>(reinterpret_cast<uintptr_t>(harness_ignore_interrupt)), harness_segment});
    note_vectors(vectors_before);
    uint32_t dos = vector(0x21);
    harness_previous_dos[0] = static_cast<uint16_t>(dos);
    harness_previous_dos[1] = static_cast<uint16_t>(dos >> 16);
    set_vector(0x21, {static_cast<uint16_t>(reinterpret_cast<uintptr_t>(harness_hook_entry)), harness_segment});
    close_standard_handles();
    const uint16_t exec_error = run_program();
    set_vector(0x21, harness_previous_dos);
    put_back_standard_handles();
    if (exec_error != 0) {
        char line[] = "harness: EXEC failed with error 0000\r\n";
        put_hex(line + 32, exec_error);
        write_text(1, line);
        end_harness(254);
    }
    if (!vectors_as_before()) complaints |= complaint_vectors_after_run;
    if (!block_after_intact()) complaints |= complaint_block_after_overwritten;
    if (mode == 'T') write_trace();
    for (uint16_t i = 0; i < sizeof complaint_texts / sizeof complaint_texts[0]; ++i)
        if ((complaints & (1u << i)) != 0) write_text(1, complaint_texts[i]);
    if ((complaints & complaint_block_after_overwritten) != 0) {
        char line[] = "harness: first at offset 0000\r\n";
        put_hex(line + 25, overwritten_at);
        write_text(1, line);
    }
    if ((complaints & complaint_block_size) != 0) {
        char line[] = "harness: it got 0000 paragraphs\r\n";
        put_hex(line + 16, given_paragraphs);
        write_text(1, line);
    }
    end_harness(static_cast<uint8_t>(exit_status_of_program()));
}
