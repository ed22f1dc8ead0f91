// The files and handles of real-mode MS-DOS 3.0 or later, through interrupt 21h (the
// calls in dos_calls.h); its events are in events_dos.cpp, the end of a run in
// ending_dos.cpp. The program is a .COM: code, data and stack share the one segment that
// begins with the program segment prefix, and every pointer is an offset in it.
#include <stdint.h>

#include "textio/dos_calls.h"
#include "textio/events_dos.h"
#include "textio/system.h"
#include "textio/system_platform.h"

extern "C" {
// Set by the start file and the linker script: the fields of the program segment prefix.
extern const uint16_t dos_environment_segment;
extern const uint8_t dos_command_tail_length;
extern const uint8_t dos_command_tail[127];
}

namespace textio::sys {

namespace {

using dos::call_dos;
using dos::far_byte;
using dos::offset_of;
using dos::Registers;
using dos::with_ax;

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

Outcome success(uint16_t value) { return Outcome{value, 0}; }
Outcome failure(uint16_t code) { return Outcome{0, code}; }

// A service of interrupt 21h whose failure comes back as the layer's code: DOS's own error
// number, or for a critical error that the handler answered with "fail", 150 and the low
// five bits of the device error number.
Outcome service(Registers& r) {
    dos_events::forget_critical_error();
    bool failed = call_dos(r);
    if (!failed) return success(r.ax);
    if (const uint16_t critical = dos_events::critical_error_code()) return failure(critical);
    return failure(r.ax);
}

uint8_t dos_major_version() {
    Registers r = with_ax(0x3000);
    call_dos(r);
    return static_cast<uint8_t>(r.ax & 0xFF);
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

Opened not_opened(uint16_t code) { return Opened{0, false, code}; }

Opened close_and_refuse(Handle handle, uint16_t code) {
    close_handle(handle);
    return not_opened(code);
}

// Bit 7 of the device information (IOCTL 00h) is set for a character device.
bool device_bit(Handle handle) {
    Registers r = with_ax(0x4400);
    r.bx = handle;
    return service(r).error == 0 && (r.dx & 0x80) != 0;
}

// The handle that an open or a create gave, with whether it is a character device.
Opened opened_handle(const Outcome& made) {
    if (made.error != 0) return not_opened(made.error);
    return Opened{made.value, device_bit(made.value), 0};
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
    refuse_dos_before_3();
    fill_standard_handles();
    note_program_path();
}

Opened platform::open_existing(const char* name) {
    // DOS's own file systems refuse to open a folder, and name a missing folder on the
    // path as such, but not every redirector or emulator that maps a host folder does.
    uint16_t attributes;
    uint16_t error = attributes_of(name, attributes);
    if (is_device_failure(error)) return not_opened(error);
    if ((attributes & attribute_directory) != 0) return not_opened(code_access_denied);
    Registers r = with_ax(0x3D00);
    r.dx = offset_of(name);
    const Outcome made = service(r);
    if (made.error == code_file_not_found && !folder_exists(name))
        return not_opened(code_path_not_found);
    const Opened opened = opened_handle(made);
    if (opened.error != 0) return opened;
    OpenInput* entry = free_input_entry();
    if (entry == nullptr) return close_and_refuse(opened.handle, code_no_handle);
    canonical_name(name, entry->name);
    entry->handle = opened.handle;
    entry->used = true;
    return opened;
}

Opened platform::create_or_empty(const char* name) {
    char canonical[canonical_capacity];
    canonical_name(name, canonical);
    if (is_open_for_reading(canonical)) return not_opened(code_access_denied);
    // DOS refuses these too, but a redirector or an emulator that maps a host folder may
    // not: a refused file must stay as it is.
    uint16_t attributes;
    uint16_t error = attributes_of(name, attributes);
    if (is_device_failure(error)) return not_opened(error);
    if ((attributes & (attribute_directory | attribute_read_only)) != 0)
        return not_opened(code_access_denied);
    Registers r = with_ax(0x3C00);
    r.dx = offset_of(name);
    return opened_handle(service(r));
}

Outcome platform::read(Handle handle, uint8_t* into, uint16_t size) {
    Registers r = with_ax(0x3F00);
    r.bx = handle;
    r.cx = size;
    r.dx = offset_of(into);
    return service(r);
}

Outcome platform::write(Handle handle, const uint8_t* from, uint16_t count) {
    // To DOS a write of no bytes means: cut the file at the current position.
    if (count == 0) return success(0);
    Registers r = with_ax(0x4000);
    r.bx = handle;
    r.cx = count;
    r.dx = offset_of(from);
    return service(r);
}

uint16_t platform::close(Handle handle) {
    forget_input(handle);
    return close_handle(handle);
}

bool platform::is_character_device(Handle handle) { return device_bit(handle); }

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

}  // namespace textio::sys
