// Where a line ends in an input buffer: the first CR or Ctrl-Z of a run of buffered bytes,
// and a copy of the run up to it. Three scans do it: 32 bytes at a time with the AVX2
// compares, 16 bytes at a time with the SSE2 ones, a machine word at a time everywhere.
// A build for x86 has the first two, and the layer takes AVX2 where the processor has it
// (it asks once) and SSE2 elsewhere; other builds have the word scan alone. Each keeps a
// name of its own (avx2, sse2, words), by which the tests call all that the machine runs.
// All of it is inline: read_line takes the scan into its own loop, where a call for
// every run would cost the time of the scan itself.
#pragma once

#include <stdint.h>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "textio/text_format.h"

namespace textio::line_scan {

// Each scan has the same two functions. Both look only at buffer[at, last), but the vector
// ones may read past last, to the end of the buffer's slack: buffer holds buffer_capacity
// and buffer_slack bytes, and at <= last <= buffer_capacity.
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

// The first run of a line: buffer[start, last) with start < last, into to, which has
// room for the run and a vector more.
inline unsigned first_run(const uint8_t* buffer, unsigned start, unsigned last, uint8_t* to) {
    return copy_to_end(buffer, static_cast<uint16_t>(start), static_cast<uint16_t>(last), to, 0);
}

}  // namespace words

#if defined(__SSE2__)

// The vector scans: 16 or 32 bytes at a time with the processor's byte compares. Each
// look takes a whole vector from where it starts, so it may read up to a vector's length
// less one past last, into the buffer's slack; a line end that it finds at last or beyond
// counts as none. The look that copies stores the whole vector, where to has room for it.
namespace vectors {

// One bit for each byte of the vector, the lowest for the first, set where the byte is a
// CR or a Ctrl-Z; and the same while the vector goes to to whole.
struct Sse2 {
    static constexpr unsigned block = 16;
    static uint32_t bits_of(__m128i bytes) {
        const __m128i cr = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(byte_cr)));
        const __m128i ctrl_z = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(byte_ctrl_z)));
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(cr, ctrl_z)));
    }
    static uint32_t look(const uint8_t* from) {
        return bits_of(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
    }
    static uint32_t copy_and_look(uint8_t* to, const uint8_t* from) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bytes);
        return bits_of(bytes);
    }
};

// Only for a processor that has AVX2: the functions that use it are compiled for it alone
// (the target attribute), and the layer calls them only once it has seen that it has.
struct Avx2 {
    static constexpr unsigned block = 32;
    __attribute__((target("avx2"))) static uint32_t bits_of(__m256i bytes) {
        const __m256i cr = _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(static_cast<char>(byte_cr)));
        const __m256i ctrl_z = _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(static_cast<char>(byte_ctrl_z)));
        return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(cr, ctrl_z)));
    }
    __attribute__((target("avx2"))) static uint32_t look(const uint8_t* from) {
        return bits_of(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)));
    }
    __attribute__((target("avx2"))) static uint32_t copy_and_look(uint8_t* to, const uint8_t* from) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), bytes);
        return bits_of(bytes);
    }
};

static_assert(Avx2::block - 1 <= buffer_slack, "a look near the buffer's end reads into its slack");

template <class Vector>
__attribute__((always_inline)) inline uint16_t find_end(const uint8_t* buffer, uint16_t at, uint16_t last) {
    for (unsigned from = at; from < last; from += Vector::block) {
        const uint32_t bits = Vector::look(buffer + from);
        if (bits != 0) {
            const unsigned end = from + static_cast<unsigned>(__builtin_ctz(bits));
            return end < last ? static_cast<uint16_t>(end) : last;
        }
    }
    return last;
}

// Each vector goes to to whole as it is looked at, while to has room for it from there:
// the bytes past the stop that land in to belong to no line. The rest goes with the scan
// above and a copy of what it found.
template <class Vector>
__attribute__((always_inline)) inline uint16_t copy_to_end(const uint8_t* buffer, uint16_t start, uint16_t last,
                                                           uint8_t* to, unsigned room) {
    unsigned from = start;
    const unsigned whole_end = room >= Vector::block ? start + room - Vector::block + 1 : start;
    const unsigned blocks_end = last < whole_end ? last : whole_end;
    for (; from < blocks_end; from += Vector::block, to += Vector::block) {
        const uint32_t bits = Vector::copy_and_look(to, buffer + from);
        if (bits != 0) {
            const unsigned end = from + static_cast<unsigned>(__builtin_ctz(bits));
            return end < last ? static_cast<uint16_t>(end) : last;
        }
    }
    if (from >= last) return last;
    const uint16_t end = find_end<Vector>(buffer, static_cast<uint16_t>(from), last);
    copy_bytes(to, buffer + from, end - from);
    return end;
}

// The first run of a line, from start < last, which the layer takes where to has room for
// all of buffer[start, last) and a vector more: only whole vectors, each copied as it is
// looked at.
template <class Vector>
__attribute__((always_inline)) inline unsigned first_run(const uint8_t* buffer, unsigned start, unsigned last,
                                                         uint8_t* to) {
    for (unsigned from = start;; from += Vector::block, to += Vector::block) {
        const uint32_t bits = Vector::copy_and_look(to, buffer + from);
        if (bits != 0) {
            const unsigned end = from + static_cast<unsigned>(__builtin_ctz(bits));
            return end < last ? end : last;
        }
        if (from + Vector::block >= last) return last;
    }
}

}  // namespace vectors

namespace sse2 {
inline uint16_t find_end(const uint8_t* buffer, uint16_t at, uint16_t last) {
    return vectors::find_end<vectors::Sse2>(buffer, at, last);
}
inline uint16_t copy_to_end(const uint8_t* buffer, uint16_t at, uint16_t last, uint8_t* to, unsigned room) {
    return vectors::copy_to_end<vectors::Sse2>(buffer, at, last, to, room);
}
inline unsigned first_run(const uint8_t* buffer, unsigned start, unsigned last, uint8_t* to) {
    return vectors::first_run<vectors::Sse2>(buffer, start, last, to);
}
}  // namespace sse2

namespace avx2 {
// Whether this processor and its system run AVX2 code; asked once, at the first open.
inline bool usable() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}
__attribute__((target("avx2"))) inline uint16_t find_end(const uint8_t* buffer, uint16_t at, uint16_t last) {
    return vectors::find_end<vectors::Avx2>(buffer, at, last);
}
__attribute__((target("avx2"))) inline uint16_t copy_to_end(const uint8_t* buffer, uint16_t at, uint16_t last,
                                                            uint8_t* to, unsigned room) {
    return vectors::copy_to_end<vectors::Avx2>(buffer, at, last, to, room);
}
__attribute__((target("avx2"))) inline unsigned first_run(const uint8_t* buffer, unsigned start, unsigned last,
                                                         uint8_t* to) {
    return vectors::first_run<vectors::Avx2>(buffer, start, last, to);
}
}  // namespace avx2

// Whether the layer takes the AVX2 scan, asked at each open for input: where the
// processor has it (scan_choice.cpp). The test build links a choice of its own in front
// of that one, so that its tests run the layer with the SSE2 scan too on a processor that
// has AVX2.
bool wide_scan_chosen();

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

inline unsigned first_run(const uint8_t* buffer, unsigned start, unsigned last, uint8_t* to) {
    return in_use::first_run(buffer, start, last, to);
}

}  // namespace textio::line_scan
