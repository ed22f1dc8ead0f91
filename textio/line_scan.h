// Where a line ends in an input buffer: the first CR or Ctrl-Z of a run of buffered bytes,
// and a copy of the run up to it. Two scans do it: 16 bytes at a time with the SSE2
// compares where the processor has them, a machine word at a time everywhere. The layer
// takes the first one that its build has; each also keeps a name of its own (sse2,
// words). All of it is inline: read_line takes the scan into its own loop, where a call
// for every run would cost the time of the scan itself.
#pragma once

#include <stdint.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "textio/text_format.h"

namespace textio::line_scan {

// Each scan has the same two functions. Both look only at buffer[at, last), but the SSE2
// one may load any 16 bytes of the buffer: buffer holds buffer_capacity bytes, and
// at <= last <= buffer_capacity.
//
// find_end gives the first CR or Ctrl-Z of buffer[at, last), or last if there is none.
// copy_to_end copies buffer[at, end) to to, where end is what find_end gives, and gives
// end. to has room for room bytes, at least last - at: bytes of to past the copy, up to
// room, may be written over.

// Moves count bytes, to and from apart. With SSE2 a few moves of fixed size, which overlap
// at the end instead of running past it; elsewhere the compiler's move.
#if defined(__SSE2__)
inline __attribute__((always_inline)) void copy_bytes(uint8_t* to, const uint8_t* from, unsigned count) {
    if (count >= 16) {
        const unsigned tail = count - 16;
        for (unsigned i = 0; i < tail; i += 16) __builtin_memcpy(to + i, from + i, 16);
        __builtin_memcpy(to + tail, from + tail, 16);
    } else if (count >= 8) {
        __builtin_memcpy(to, from, 8);
        __builtin_memcpy(to + count - 8, from + count - 8, 8);
    } else if (count >= 4) {
        __builtin_memcpy(to, from, 4);
        __builtin_memcpy(to + count - 4, from + count - 4, 4);
    } else if (count > 0) {
        to[0] = from[0];
        to[count / 2] = from[count / 2];
        to[count - 1] = from[count - 1];
    }
}
#else
inline void copy_bytes(uint8_t* to, const uint8_t* from, unsigned count) { __builtin_memcpy(to, from, count); }
#endif

namespace words {

// The buffer is looked at a machine word at a time: 4 bytes on the 32- and 16-bit
// systems, 8 on the 64-bit ones.
using Word = uintptr_t;
constexpr Word every_byte_1 = ~Word{0} / 0xFF;
constexpr Word every_byte_80 = every_byte_1 * 0x80;
constexpr bool little_endian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// The high bit of each byte of the word that is a CR or a Ctrl-Z, and possibly of bytes
// above the first such byte, where a borrow ran on; never of a byte below it. A byte is
// one of them when the word xor that byte repeated has a zero byte there.
inline Word line_end_bits(Word word) {
    const Word cr = word ^ (every_byte_1 * byte_cr);
    const Word ctrl_z = word ^ (every_byte_1 * byte_ctrl_z);
    return (((cr - every_byte_1) & ~cr) | ((ctrl_z - every_byte_1) & ~ctrl_z)) & every_byte_80;
}

// Which byte of the word, counted in memory order, the lowest set bit belongs to: the
// number of bytes below it, each counted as a 1 in its lowest bit and added up into the
// top byte by a multiply. A count of trailing zeros would be a call of the compiler's
// run-time library on processors that have no instruction for it (riscv64). Used only
// where the first byte in memory is the lowest.
inline uint16_t first_marked_byte(Word bits) {
    const Word lowest_bit = bits & (~bits + 1);
    const Word ones_below = ((lowest_bit - 1) >> 7) & every_byte_1;
    return static_cast<uint16_t>((ones_below * every_byte_1) >> (8 * (sizeof(Word) - 1)));
}

// A word at a time while a whole word is left, then byte by byte. On a big-endian
// processor a word that holds a line end is looked at again byte by byte.
inline uint16_t find_end(const uint8_t* buffer, uint16_t at, uint16_t last) {
    for (Word word; at + sizeof(Word) <= last; at = static_cast<uint16_t>(at + sizeof(Word))) {
        __builtin_memcpy(&word, buffer + at, sizeof word);
        const Word bits = line_end_bits(word);
        if (bits == 0) continue;
        if constexpr (little_endian) return static_cast<uint16_t>(at + first_marked_byte(bits));
        break;
    }
    while (at < last && buffer[at] != byte_cr && buffer[at] != byte_ctrl_z) ++at;
    return at;
}

inline uint16_t copy_to_end(const uint8_t* buffer, uint16_t at, uint16_t last, uint8_t* to, unsigned) {
    const uint16_t end = find_end(buffer, at, last);
    __builtin_memcpy(to, buffer + at, static_cast<unsigned>(end - at));
    return end;
}

}  // namespace words

#if defined(__SSE2__)

namespace sse2 {

// The buffer is looked at 16 bytes at a time with the processor's byte compares.
constexpr uint16_t block = 16;
constexpr uint16_t last_block = buffer_capacity - block;

// One bit for each of the 16 bytes, the lowest for the first, set where the byte is a CR
// or a Ctrl-Z.
inline uint32_t line_end_bits(__m128i bytes) {
    const __m128i cr = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(byte_cr)));
    const __m128i ctrl_z = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(byte_ctrl_z)));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(cr, ctrl_z)));
}

inline uint32_t line_end_bits(const uint8_t* from) {
    return line_end_bits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
}

// Every look takes 16 bytes inside the buffer, and a line end that it finds at last or
// beyond counts as none; near the buffer's end it takes the buffer's last 16 bytes and
// drops those before at.
inline uint16_t find_end(const uint8_t* buffer, uint16_t at, uint16_t last) {
    for (; at < last; at = static_cast<uint16_t>(at + block)) {
        const uint32_t bits = at <= last_block ? line_end_bits(buffer + at)
                                               : line_end_bits(buffer + last_block) >> (at - last_block);
        if (bits != 0) {
            const uint16_t end = static_cast<uint16_t>(at + __builtin_ctz(bits));
            return end < last ? end : last;
        }
    }
    return last;
}

// Each 16 bytes that it looks at go to to whole as they are looked at, while both the
// buffer and to hold 16 bytes from there: the bytes past the stop that land in to belong
// to no line. The rest goes with the scan above and a copy of what it found.
inline uint16_t copy_to_end(const uint8_t* buffer, uint16_t start, uint16_t last, uint8_t* to, unsigned room) {
    unsigned at = start;
    unsigned blocks_end = last < last_block + 1u ? last : last_block + 1u;
    if (room < block) blocks_end = at;
    else if (blocks_end > at + room - block + 1) blocks_end = at + room - block + 1;
    for (; at < blocks_end; at += block, to += block) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buffer + at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bytes);
        const uint32_t bits = line_end_bits(bytes);
        if (bits != 0) {
            const unsigned end = at + static_cast<unsigned>(__builtin_ctz(bits));
            return end < last ? static_cast<uint16_t>(end) : last;
        }
    }
    if (at >= last) return last;
    const uint16_t end = find_end(buffer, static_cast<uint16_t>(at), last);
    copy_bytes(to, buffer + at, end - at);
    return end;
}

}  // namespace sse2

namespace in_use = sse2;
#else
namespace in_use = words;
#endif

// The scan that the layer uses.
inline uint16_t find_end(const uint8_t* buffer, uint16_t at, uint16_t last) {
    return in_use::find_end(buffer, at, last);
}

inline uint16_t copy_to_end(const uint8_t* buffer, uint16_t at, uint16_t last, uint8_t* to, unsigned room) {
    return in_use::copy_to_end(buffer, at, last, to, room);
}

}  // namespace textio::line_scan
