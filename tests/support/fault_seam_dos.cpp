// What the fault seam needs of MS-DOS beside the platform's file services, through
// interrupt 21h: the environment block that the program segment prefix names, a file
// appended to by handle, and interrupt 23h.
#include "tests/support/fault_seam_host.h"

#include <stdint.h>

#include "textio/dos_calls.h"

extern "C" {
// Set by the linker script: the field of the program segment prefix.
extern const uint16_t dos_environment_segment;
}

namespace textio::sys::seam_host {

namespace {

// The values asked for, copied into the program's segment, where a pointer reaches them:
// the seam asks for two.
constexpr int value_count = 2;
constexpr uint16_t value_capacity = 128;
char values[value_count][value_capacity];
int values_used = 0;

uint16_t after(uint16_t at, uint16_t count) { return static_cast<uint16_t>(at + count); }

}  // namespace

// The block holds strings "NAME=VALUE", each ended by a zero byte, and one more zero byte
// after the last.
const char* environment(const char* name) {
    const uint16_t segment = dos_environment_segment;
    if (segment == 0 || values_used == value_count) return nullptr;
    uint16_t at = 0;
    while (at < 0x7F00 && dos::far_byte(segment, at) != 0) {
        uint16_t i = 0;
        while (name[i] != 0 && dos::far_byte(segment, after(at, i)) == static_cast<uint8_t>(name[i])) ++i;
        if (name[i] == 0 && dos::far_byte(segment, after(at, i)) == '=') {
            char* value = values[values_used++];
            const uint16_t from = after(at, static_cast<uint16_t>(i + 1));
            uint16_t length = 0;
            for (; length < value_capacity - 1; ++length) {
                const uint8_t byte = dos::far_byte(segment, after(from, length));
                if (byte == 0) break;
                value[length] = static_cast<char>(byte);
            }
            value[length] = 0;
            return value;
        }
        while (at < 0x7F00 && dos::far_byte(segment, at) != 0) ++at;
        ++at;
    }
    return nullptr;
}

void append(const char* path, const char* bytes, uint16_t length) {
    dos::Registers opened = dos::with_ax(0x3D01);
    opened.dx = dos::offset_of(path);
    if (dos::call_dos(opened)) {
        opened = dos::with_ax(0x3C00);
        opened.dx = dos::offset_of(path);
        if (dos::call_dos(opened)) return;
    }
    const uint16_t handle = opened.ax;
    dos::Registers end = dos::with_ax(0x4202);
    end.bx = handle;
    dos::call_dos(end);
    dos::Registers written = dos::with_ax(0x4000);
    written.bx = handle;
    written.cx = length;
    written.dx = dos::offset_of(bytes);
    dos::call_dos(written);
    dos::Registers closed = dos::with_ax(0x3E00);
    closed.bx = handle;
    dos::call_dos(closed);
}

void raise_interrupt() { asm volatile("int $0x23" : : : "memory"); }

}  // namespace textio::sys::seam_host
