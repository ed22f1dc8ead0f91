// The calls of interrupt 21h, the services of real-mode MS-DOS, as the MS-DOS build's
// system files make them and the DOS test programs too: the registers in, the registers
// and the carry flag out, and the vectors of other interrupts. The program is a .COM, whose
// code, data and stack share one segment, so a pointer is an offset in DS; what lies in
// another segment is read through FS.
#pragma once

#include <stdint.h>

namespace textio::dos {

struct Registers {
    uint16_t ax;
    uint16_t bx;
    uint16_t cx;
    uint16_t dx;
    uint16_t si;
    uint16_t di;
};

inline Registers with_ax(uint16_t ax) { return Registers{ax, 0, 0, 0, 0, 0}; }

// An offset in the program's segment, as DOS takes it in a register.
inline uint16_t offset_of(const void* address) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(address));
}

// The byte at this offset of another segment.
inline uint8_t far_byte(uint16_t segment, uint16_t offset) {
    uint8_t byte;
    uint32_t at = offset;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0" : "=q"(byte) : "r"(segment), "r"(at));
    return byte;
}

// Calls interrupt 21h; returns whether DOS set the carry flag, its sign of failure. The
// registers' address comes in a register, as the compiler passes it to a function of one
// file, which this no longer is once it is shared.
[[gnu::regparm(3)]] inline bool call_dos(Registers& r) {
    bool carry;
    asm volatile("int $0x21"
                 : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di),
                   "=@ccc"(carry)
                 :
                 : "memory");
    return carry;
}

// An interrupt vector: its offset, then its segment, as it lies in memory.
using Vector = uint16_t[2];

// Reads the vector of an interrupt (35h gives it in ES:BX).
inline void get_vector(uint8_t number, Vector& vector) {
    uint16_t offset;
    uint16_t segment;
    asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %1\n\tpopw %%es"
                 : "=b"(offset), "=r"(segment)
                 : "a"(static_cast<uint16_t>(0x3500 | number))
                 : "memory");
    vector[0] = offset;
    vector[1] = segment;
}

// Sets the vector of an interrupt, to a handler in any segment (25h takes it in DS:DX).
inline void set_vector(uint8_t number, const Vector& vector) {
    asm volatile("pushw %%ds\n\tmovw %w2, %%ds\n\tint $0x21\n\tpopw %%ds"
                 :
                 : "a"(static_cast<uint16_t>(0x2500 | number)), "d"(vector[0]), "r"(vector[1])
                 : "memory");
}

}  // namespace textio::dos
