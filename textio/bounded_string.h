// Byte strings of at most 255 bytes, held in fixed storage with their length.
// Lines, file names, command words and number texts are all of this type.
#pragma once

#include <stdint.h>

namespace textio {

constexpr uint16_t max_string_length = 255;

struct BoundedString {
    uint8_t length = 0;
    uint8_t bytes[max_string_length] = {};
};

// The string of a literal's bytes (at most 255; the terminating zero is not part of it).
template <uint16_t N>
constexpr BoundedString literal(const char (&text)[N]) {
    static_assert(N - 1 <= max_string_length, "literal longer than a BoundedString");
    BoundedString result;
    result.length = static_cast<uint8_t>(N - 1);
    for (uint16_t i = 0; i + 1 < N; ++i) result.bytes[i] = static_cast<uint8_t>(text[i]);
    return result;
}

// a followed by b; of b only as many bytes are taken as fit in 255.
BoundedString concat_string(const BoundedString& a, const BoundedString& b);

// What a destination of the given capacity (1 to 255) holds after s is stored in it:
// the first capacity bytes of s when s is longer, s itself otherwise.
BoundedString store_string(const BoundedString& s, uint16_t capacity);

}  // namespace textio
