// Where a line ends in an input buffer: the first CR or Ctrl-Z of a run of buffered bytes,
// and a copy of the run up to it. Two scans do it: 16 bytes at a time with the SSE2
// compares where the processor has them, a machine word at a time everywhere. The layer
// takes the first one that its build has; each is also named, so that the tests hold
// both against a plain byte loop.
#pragma once

#include <stdint.h>

#include "textio/text_file.h"

namespace textio::line_scan {

// Each scan has the same two functions. Both look only at buffer[at, last), but the SSE2
// one may load any 16 bytes of the buffer: buffer holds buffer_capacity bytes, and
// at <= last <= buffer_capacity.
//
// find_end gives the first CR or Ctrl-Z of buffer[at, last), or last if there is none.
// copy_to_end copies buffer[at, end) to to, where end is what find_end gives, and gives
// end. to has room for room bytes, at least last - at: bytes of to past the copy, up to
// room, may be written over.

namespace words {
uint16_t find_end(const uint8_t* buffer, uint16_t at, uint16_t last);
uint16_t copy_to_end(const uint8_t* buffer, uint16_t at, uint16_t last, uint8_t* to, unsigned room);
}  // namespace words

#if defined(__SSE2__)
namespace sse2 {
uint16_t find_end(const uint8_t* buffer, uint16_t at, uint16_t last);
uint16_t copy_to_end(const uint8_t* buffer, uint16_t at, uint16_t last, uint8_t* to, unsigned room);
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

}  // namespace textio::line_scan
