/*
 * Turns the layer's bounded strings into 32-bit integers and back. The parse goes over the text
 * once, past spaces, a sign and a dollar mark, and gathers the digits as an unsigned magnitude
 * that takes its sign last. A failure comes back as value 0 with a position counted from 1, so
 * position 0 means success. The formatter builds its digits backwards in a small array and then
 * copies them behind the padding.
 */
#include "textio/numbers.h"

namespace textio {

namespace {

// The value of a digit in the given base, or -1 for a byte that is none.
int8_t digit_value(uint8_t byte, bool hexadecimal) {
    if (byte >= '0' && byte <= '9') return static_cast<int8_t>(byte - '0');
    if (!hexadecimal) return -1;
    if (byte >= 'A' && byte <= 'F') return static_cast<int8_t>(byte - 'A' + 10);
    if (byte >= 'a' && byte <= 'f') return static_cast<int8_t>(byte - 'a' + 10);
    return -1;
}

ParsedInteger parse_error(uint16_t position) { return ParsedInteger{0, position}; }

}  // namespace

ParsedInteger parse_integer(const BoundedString& text) {
    const uint16_t length = text.length;
    const uint16_t past_end = static_cast<uint16_t>(length + 1);
    uint16_t i = 0;
    while (i < length && text.bytes[i] == ' ') ++i;
    // Where a digit is still due and the text is over, the error lies one place after the last
    // byte: 1 for an empty text, 3 for "-$".
    if (i == length) return parse_error(past_end);
    bool negative = false;
    if (text.bytes[i] == '+' || text.bytes[i] == '-') {
        negative = text.bytes[i] == '-';
        if (++i == length) return parse_error(past_end);
    }
    bool hexadecimal = false;
    if (text.bytes[i] == '$') {
        hexadecimal = true;
        if (++i == length) return parse_error(past_end);
    }
    uint32_t value = 0;
    for (; i < length; ++i) {
        int8_t digit = digit_value(text.bytes[i], hexadecimal);
        if (digit < 0) break;
        const uint16_t position = static_cast<uint16_t>(i + 1);
        if (hexadecimal) {
            // A value with any of its top four bits set would lose them in the multiply by 16.
            // Leading zeros set none, so "$00000000FF" gives 255, while "$100000000" fails at its
            // ninth digit, position 10.
            if ((value & 0xF0000000u) != 0) return parse_error(position);
            value = value * 16 + static_cast<uint32_t>(digit);
        } else {
            // From 2^28 up one more digit makes more than 2147483647 whatever it is, and
            // the product by 10 may no longer fit 32 bits: such a value is refused before
            // it is multiplied.
            if (value >= 268435456u || value * 10 + static_cast<uint32_t>(digit) > 2147483647u)
                return parse_error(position);
            value = value * 10 + static_cast<uint32_t>(digit);
        }
    }
    if (i < length) return parse_error(static_cast<uint16_t>(i + 1));
    // Unsigned subtraction wraps without overflow: 16 becomes 0xFFFFFFF0, read as -16, and
    // 0x80000000 stays itself.
    if (negative) value = 0u - value;
    return ParsedInteger{static_cast<int32_t>(value), 0};
}

BoundedString format_number(int32_t value, int16_t width, uint16_t capacity) {
    if (capacity > max_string_length) capacity = max_string_length;
    // Ten digits and a sign, as -2147483648 needs.
    uint8_t digits[11];
    uint16_t count = 0;
    // Negated as unsigned, since the magnitude of INT32_MIN does not fit int32_t.
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    do {
        digits[count++] = static_cast<uint8_t>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) digits[count++] = '-';

    const int32_t w = width < capacity ? width : capacity;
    const uint16_t d = count < capacity ? count : capacity;
    // A width below the text's length, negative ones included, adds no padding.
    const int32_t t = w > d ? w : d;
    BoundedString result;
    result.length = static_cast<uint8_t>(t);
    uint16_t at = 0;
    for (; at < t - d; ++at) result.bytes[at] = ' ';
    // The last byte stored is the first of the text, so a short capacity drops the low digits:
    // 12345 in 3 gives "123".
    for (uint16_t k = 0; k < d; ++k) result.bytes[at++] = digits[count - 1 - k];
    return result;
}

}  // namespace textio
