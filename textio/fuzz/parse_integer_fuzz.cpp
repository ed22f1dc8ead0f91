// parse_integer over arbitrary texts against a reader written another way: split the text
// into blanks, sign, "$", digits and rest, and find an overflow by the value of each
// prefix of the digits.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "textio/program.h"

namespace {

// Gives each text to parse_integer and to read_number, and traps when the value or the error
// position differs. Position 0 means success; otherwise it counts from 1, and the value is 0. A
// text that ends before its first digit has its error one past its end.
struct Expected {
    int32_t value;
    uint16_t error_position;
};

int digit_of(char c, bool hexadecimal) {
    if (c >= '0' && c <= '9') return c - '0';
    if (hexadecimal && c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (hexadecimal && c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

Expected read_number(const std::string& text) {
    const uint16_t past_end = static_cast<uint16_t>(text.size() + 1);
    size_t at = text.find_first_not_of(' ');
    if (at == std::string::npos) return {0, past_end};
    bool negative = false;
    if (text[at] == '+' || text[at] == '-') {
        negative = text[at] == '-';
        if (++at == text.size()) return {0, past_end};
    }
    bool hexadecimal = text[at] == '$';
    if (hexadecimal && ++at == text.size()) return {0, past_end};
    // The decimal limit holds before the sign is applied, so "-2147483648" fails at its last
    // digit, position 11. Hexadecimal may use all 32 bits: "$FFFFFFFF" gives -1. Checking after
    // each digit keeps value far from overflowing 64 bits.
    const uint64_t limit = hexadecimal ? 0xFFFFFFFFull : 0x7FFFFFFFull;
    uint64_t value = 0;
    size_t first_digit = at;
    for (; at < text.size() && digit_of(text[at], hexadecimal) >= 0; ++at) {
        value = value * (hexadecimal ? 16 : 10) + static_cast<uint64_t>(digit_of(text[at], hexadecimal));
        if (value > limit) return {0, static_cast<uint16_t>(at + 1)};
    }
    // No digit at all, or something after the digits, even a blank: "12x" gives position 3.
    if (at == first_digit || at < text.size()) return {0, static_cast<uint16_t>(at + 1)};
    uint32_t bits = static_cast<uint32_t>(value);
    // Negated as unsigned, where "-$80000000" wraps to itself instead of overflowing a signed
    // value.
    return {static_cast<int32_t>(negative ? 0u - bits : bits), 0};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace textio;
    if (size > max_string_length) return 0;
    BoundedString text;
    text.length = static_cast<uint8_t>(size);
    for (size_t i = 0; i < size; ++i) text.bytes[i] = data[i];
    ParsedInteger parsed = parse_integer(text);
    Expected expected = read_number(std::string(reinterpret_cast<const char*>(data), size));
    if (parsed.value != expected.value || parsed.error_position != expected.error_position) __builtin_trap();
    return 0;
}
