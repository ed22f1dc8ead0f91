/*
 * Joins and cuts byte strings by value, limiting each length before it is narrowed to 8 bits.
 */
#include "textio/bounded_string.h"

namespace textio {

BoundedString concat_string(const BoundedString& a, const BoundedString& b) {
    BoundedString result = a;
    uint16_t room = static_cast<uint16_t>(max_string_length - a.length);
    // With 253 bytes in a and 4 in b, room is 2, so the length ends at 255.
    uint16_t taken = b.length < room ? b.length : room;
    for (uint16_t i = 0; i < taken; ++i) result.bytes[a.length + i] = b.bytes[i];
    result.length = static_cast<uint8_t>(a.length + taken);
    return result;
}

BoundedString store_string(const BoundedString& s, uint16_t capacity) {
    BoundedString result = s;
    if (result.length > capacity) result.length = static_cast<uint8_t>(capacity);
    return result;
}

}  // namespace textio
