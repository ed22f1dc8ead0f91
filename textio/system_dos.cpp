// The system services on real-mode MS-DOS 3.0 or later, through interrupt 21h. The
// program is a .COM: code, data and stack share the one segment that begins with the
// program segment prefix, and every pointer is an offset in it. The compiler's code is
// 32-bit code run in real mode; the interrupt handlers below are plain 16-bit code, since
// they start on whatever stack and data segment the interrupted code had.
#include <stdint.h>

#include "textio/system.h"

extern "C" {
// Set by the start file and the linker script: the top of the stack, inside the block that
// DOS gave, and the fields of the program segment prefix.
extern uint16_t dos_stack_top;
extern const uint16_t dos_environment_segment;
extern const uint8_t dos_command_tail_length;
extern const uint8_t dos_command_tail[127];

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

constexpr uint16_t attribute_read_only = 0x01;
constexpr uint16_t attribute_directory = 0x10;

// DOS gives a canonical name in at most 128 bytes.
constexpr uint16_t canonical_capacity = 128;

uint8_t program_path_bytes[255];
uint32_t program_path_length = 0;

// The files open for reading, by canonical name, so that no create can empty one of them.
struct OpenInput {
    bool used;
    Handle handle;
    char name[canonical_capacity];
};
constexpr int max_open_inputs = 16;
OpenInput open_inputs[max_open_inputs];

bool catches_installed = false;
CaughtEvents layer_events = {nullptr, nullptr};
uint16_t previous_interrupt_vector[2];
uint16_t previous_critical_error_vector[2];

struct Registers {
    uint16_t ax;
    uint16_t bx;
    uint16_t cx;
    uint16_t dx;
    uint16_t si;
    uint16_t di;
};

Outcome success(uint16_t value) { return Outcome{value, 0}; }
Outcome failure(uint16_t code) { return Outcome{0, code}; }

// An offset in the program's segment, as DOS takes it in a register.
uint16_t offset_of(const void* address) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(address));
}

// Calls interrupt 21h; returns whether DOS set the carry flag, its sign of failure.
bool call_dos(Registers& r) {
    bool carry;
    asm volatile("int $0x21"
                 : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di),
                   "=@ccc"(carry)
                 :
                 : "memory");
    return carry;
}

// A service of interrupt 21h whose failure comes back as the layer's code: DOS's own error
// number, or for a critical error that the handler answered with "fail", 150 and the low
// five bits of the device error number.
Outcome service(Registers& r) {
    dos_critical_error_seen = 0;
    bool failed = call_dos(r);
    if (!failed) return success(r.ax);
    if (dos_critical_error_seen != 0)
        return failure(
            static_cast<uint16_t>(code_device_failure + (dos_critical_error_number & 0x1F)));
    return failure(r.ax);
}

Registers with_ax(uint16_t ax) { return Registers{ax, 0, 0, 0, 0, 0}; }

uint8_t dos_major_version() {
    Registers r = with_ax(0x3000);
    call_dos(r);
    return static_cast<uint8_t>(r.ax & 0xFF);
}

uint8_t far_byte(uint16_t segment, uint16_t offset) {
    uint8_t byte;
    uint32_t at = offset;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0" : "=q"(byte) : "r"(segment), "r"(at));
    return byte;
}

// The path of the program file follows the strings of the environment block, each ended
// by a zero byte, then one more zero byte and a word that counts the strings after it.
void note_program_path() {
    program_path_length = 0;
    const uint16_t segment = dos_environment_segment;
    if (segment == 0) return;
    uint16_t at = 0;
    if (far_byte(segment, 0) != 0) {
        while (far_byte(segment, at) != 0 || far_byte(segment, static_cast<uint16_t>(at + 1)) != 0)
            if (++at >= 0x7FFF) return;
        ++at;
    }
    at = static_cast<uint16_t>(at + 3);
    while (program_path_length < sizeof program_path_bytes) {
        uint8_t byte = far_byte(segment, at++);
        if (byte == 0) break;
        program_path_bytes[program_path_length++] = byte;
    }
}

uint16_t current_code_segment() {
    uint16_t segment;
    asm("movw %%cs, %0" : "=r"(segment));
    return segment;
}

// The attributes of an existing file or folder; the code of the failure where DOS finds
// none by that name, or 0.
uint16_t attributes_of(const char* name, uint16_t& attributes) {
    Registers r = with_ax(0x4300);
    r.dx = offset_of(name);
    uint16_t error = service(r).error;
    attributes = error == 0 ? r.cx : 0;
    return error;
}

// A device failure is never tried again, by the same service or another one.
bool is_device_failure(uint16_t code) { return code >= code_device_failure; }

// The canonical full name (drive, folders from the root, upper case), through which two
// different ways of writing a name are seen to reach the same file. Where DOS cannot give
// one, the name as written serves.
void canonical_name(const char* name, char (&into)[canonical_capacity]) {
    Registers r = with_ax(0x6000);
    r.si = offset_of(name);
    r.di = offset_of(into);
    if (service(r).error == 0) return;
    uint16_t i = 0;
    for (; name[i] != 0 && i < canonical_capacity - 1; ++i) into[i] = name[i];
    into[i] = 0;
}

// Whether the folder part of a name (all before its last slash or backslash) is a folder
// that exists; a name without one, or in the root folder, is in a folder that exists.
bool folder_exists(const char* name) {
    char folder[name_capacity];
    int last_separator = -1;
    int length = 0;
    for (; name[length] != 0 && length < name_capacity - 1; ++length) {
        folder[length] = name[length];
        if (name[length] == '/' || name[length] == '\\') last_separator = length;
    }
    if (last_separator < 0) return true;
    if (last_separator == 0 || (last_separator == 2 && folder[1] == ':')) return true;
    folder[last_separator] = 0;
    uint16_t attributes;
    return attributes_of(folder, attributes) == 0 && (attributes & attribute_directory) != 0;
}

bool same_name(const char* a, const char* b) {
    for (uint16_t i = 0; i < canonical_capacity; ++i) {
        if (a[i] != b[i]) return false;
        if (a[i] == 0) return true;
    }
    return true;
}

bool is_open_for_reading(const char* canonical) {
    for (const OpenInput& input : open_inputs)
        if (input.used && same_name(input.name, canonical)) return true;
    return false;
}

OpenInput* free_input_entry() {
    for (OpenInput& input : open_inputs)
        if (!input.used) return &input;
    return nullptr;
}

void forget_input(Handle handle) {
    for (OpenInput& input : open_inputs)
        if (input.used && input.handle == handle) input.used = false;
}

uint16_t close_handle(Handle handle) {
    Registers r = with_ax(0x3E00);
    r.bx = handle;
    return service(r).error;
}

Outcome close_and_fail(Handle handle, uint16_t code) {
    close_handle(handle);
    return failure(code);
}

// Reads the previous vector of an interrupt (35h gives it in ES:BX).
void get_vector(uint8_t number, uint16_t (&vector)[2]) {
    uint16_t offset;
    uint16_t segment;
    asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %1\n\tpopw %%es"
                 : "=b"(offset), "=r"(segment)
                 : "a"(static_cast<uint16_t>(0x3500 | number))
                 : "memory");
    vector[0] = offset;
    vector[1] = segment;
}

// Sets a vector to a handler in another segment (25h takes it in DS:DX).
void set_vector(uint8_t number, const uint16_t (&vector)[2]) {
    asm volatile("pushw %%ds\n\tmovw %w2, %%ds\n\tint $0x21\n\tpopw %%ds"
                 :
                 : "a"(static_cast<uint16_t>(0x2500 | number)), "d"(vector[0]), "r"(vector[1])
                 : "memory");
}

void set_vector_to(uint8_t number, void (*handler)()) {
    const uint16_t vector[2] = {static_cast<uint16_t>(reinterpret_cast<uintptr_t>(handler)),
                                dos_program_segment};
    set_vector(number, vector);
}

// Below version 3.0 DOS lacks what the programs rely on: function 60h, the canonical name
// behind the rule that no create may empty an input, does not exist, and a critical
// error's answer "fail" is taken as "ignore", so that a failed write would look like
// success. Such a DOS is refused before anything else, as too little memory is: a line
// and DOS's own error number for a function that it lacks (1).
void refuse_dos_before_3() {
    if (dos_major_version() >= 3) return;
    // Function 09h and interrupt 20h are there from DOS 1 on, which has neither 40h nor
    // 4Ch (and answers 30h with 0).
    static const char text[] = "incorrect DOS version\r\n$";
    Registers r = with_ax(0x0900);
    r.dx = offset_of(text);
    call_dos(r);
    constexpr uint8_t invalid_function = 1;
    Registers ending = with_ax(0x4C00 | invalid_function);
    call_dos(ending);
    asm volatile("int $0x20");
    __builtin_unreachable();
}

// DOS gives a new file the lowest free handle, and handles 0 to 4 count as standard: a
// program started without some of them would find its first files there, never closed,
// and its console text in one of them. The null device fills each missing one, in turn
// from 0, so that each open takes the handle that it fills.
void fill_standard_handles() {
    static const char null_device[] = "NUL";
    for (Handle handle = 0; handle <= 4; ++handle) {
        Registers query = with_ax(0x4400);
        query.bx = handle;
        if (!call_dos(query)) continue;
        Registers opened = with_ax(0x3D02);
        opened.dx = offset_of(null_device);
        if (call_dos(opened) || opened.ax == handle) continue;
        Registers moved = with_ax(0x4600);
        moved.bx = opened.ax;
        moved.cx = handle;
        call_dos(moved);
        close_handle(opened.ax);
    }
}

}  // namespace

void note_command_line(int, char**) {
    dos_program_segment = current_code_segment();
    refuse_dos_before_3();
    fill_standard_handles();
    note_program_path();
}

Outcome open_existing(const char* name) {
    // DOS's own file systems refuse to open a folder, and name a missing folder on the
    // path as such, but not every redirector or emulator that maps a host folder does.
    uint16_t attributes;
    uint16_t error = attributes_of(name, attributes);
    if (is_device_failure(error)) return failure(error);
    if ((attributes & attribute_directory) != 0) return failure(code_access_denied);
    Registers r = with_ax(0x3D00);
    r.dx = offset_of(name);
    Outcome opened = service(r);
    if (opened.error == code_file_not_found && !folder_exists(name))
        return failure(code_path_not_found);
    if (opened.error != 0) return opened;
    OpenInput* entry = free_input_entry();
    if (entry == nullptr) return close_and_fail(opened.value, code_no_handle);
    canonical_name(name, entry->name);
    entry->handle = opened.value;
    entry->used = true;
    return opened;
}

Outcome create_or_empty(const char* name) {
    char canonical[canonical_capacity];
    canonical_name(name, canonical);
    if (is_open_for_reading(canonical)) return failure(code_access_denied);
    // DOS refuses these too, but a redirector or an emulator that maps a host folder may
    // not: a refused file must stay as it is.
    uint16_t attributes;
    uint16_t error = attributes_of(name, attributes);
    if (is_device_failure(error)) return failure(error);
    if ((attributes & (attribute_directory | attribute_read_only)) != 0)
        return failure(code_access_denied);
    Registers r = with_ax(0x3C00);
    r.dx = offset_of(name);
    return service(r);
}

Outcome read(Handle handle, uint8_t* into, uint16_t size) {
    Registers r = with_ax(0x3F00);
    r.bx = handle;
    r.cx = size;
    r.dx = offset_of(into);
    return service(r);
}

Outcome write(Handle handle, const uint8_t* from, uint16_t count) {
    // To DOS a write of no bytes means: cut the file at the current position.
    if (count == 0) return success(0);
    Registers r = with_ax(0x4000);
    r.bx = handle;
    r.cx = count;
    r.dx = offset_of(from);
    return service(r);
}

uint16_t close(Handle handle) {
    forget_input(handle);
    return close_handle(handle);
}

bool is_character_device(Handle handle) {
    Registers r = with_ax(0x4400);
    r.bx = handle;
    return service(r).error == 0 && (r.dx & 0x80) != 0;
}

// Standard input, output and error, the auxiliary device and the printer belong to DOS.
bool is_standard_handle(Handle handle) { return handle <= 4; }

uint16_t command_piece_count() { return 1; }

Bytes command_piece(uint16_t) {
    uint8_t length = dos_command_tail_length;
    if (length > sizeof dos_command_tail) length = sizeof dos_command_tail;
    return Bytes{dos_command_tail, length};
}

Bytes program_path() { return Bytes{program_path_bytes, program_path_length}; }

void put_byte_unbuffered(uint8_t byte) {
    // To 06h the byte FFh means: read a key instead. The report has none.
    if (byte == 0xFF) return;
    Registers r = with_ax(0x0600);
    r.dx = byte;
    call_dos(r);
}

void end_process(uint8_t status) {
    Registers r = with_ax(static_cast<uint16_t>(0x4C00 | status));
    call_dos(r);
    __builtin_unreachable();
}

void install_catches(const CaughtEvents& events) {
    layer_events = events;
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

// A .COM program is one segment, the first one of its code: every place lies in segment
// 0000, at its offset from the start of the program segment prefix.
CodePlace place_of(const void* code_address) { return CodePlace{0, offset_of(code_address)}; }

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
