// VECTORS.COM, a test aid: writes the vectors of interrupts 00h, 23h and 24h to standard
// output, one line each ("00 SSSS:OOOO"), so that a test can see that a program put back
// what it had taken over. It uses nothing of the layer but the reading of a vector.
#include <stdint.h>

#include "textio/dos_calls.h"

extern "C" [[noreturn]] void vectors_main();

asm(R"(
    .pushsection .start, "ax"
    .code16
    .globl dos_start
dos_start:
    cld
    andw $0xFFF0, %sp
    movzwl %sp, %esp
    calll vectors_main
    .code16gcc
    .popsection
)");

namespace {

char line[] = "00 0000:0000\r\n";
const uint8_t numbers[] = {0x00, 0x23, 0x24};

void put_hex(char* at, uint16_t value, int digits) {
    for (int i = digits - 1; i >= 0; --i, value = static_cast<uint16_t>(value >> 4))
        at[i] = "0123456789ABCDEF"[value & 0xF];
}

}  // namespace

void vectors_main() {
    for (uint8_t number : numbers) {
        textio::dos::Vector vector;
        textio::dos::get_vector(number, vector);
        put_hex(line, number, 2);
        put_hex(line + 3, vector[1], 4);
        put_hex(line + 8, vector[0], 4);
        uint16_t ax = 0x4000;
        asm volatile("int $0x21"
                     : "+a"(ax)
                     : "b"(uint16_t{1}), "c"(uint16_t{sizeof line - 1}), "d"(line)
                     : "memory");
    }
    asm volatile("int $0x21" : : "a"(uint16_t{0x4C00}));
    __builtin_unreachable();
}
