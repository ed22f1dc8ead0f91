#include "textio/program.h"

#include "textio/system.h"
#include "textio/text_file.h"

namespace textio {

constinit int16_t exit_code = 0;
constinit CodePlace error_place = {0, 0};

namespace {

bool is_separator(uint8_t byte) { return byte <= 32; }

void append_byte(BoundedString& s, uint8_t byte) {
    if (s.length < max_string_length) s.bytes[s.length++] = byte;
}

BoundedString program_path_word() {
    BoundedString word;
    sys::Bytes path = sys::program_path();
    for (uint32_t i = 0; i < path.length && path.data[i] != 0; ++i) append_byte(word, path.data[i]);
    return word;
}

// The value of a digit in the given base, or -1 for a byte that is none.
int8_t digit_value(uint8_t byte, bool hexadecimal) {
    if (byte >= '0' && byte <= '9') return static_cast<int8_t>(byte - '0');
    if (!hexadecimal) return -1;
    if (byte >= 'A' && byte <= 'F') return static_cast<int8_t>(byte - 'A' + 10);
    if (byte >= 'a' && byte <= 'f') return static_cast<int8_t>(byte - 'a' + 10);
    return -1;
}

ParsedInteger parse_error(uint16_t position) { return ParsedInteger{0, position}; }

void put_report_text(const char* text) {
    for (; *text != 0; ++text) sys::put_byte_unbuffered(static_cast<uint8_t>(*text));
}

void put_report_hex(uint16_t value) {
    for (int shift = 12; shift >= 0; shift -= 4)
        sys::put_byte_unbuffered(
            static_cast<uint8_t>("0123456789ABCDEF"[(value >> shift) & 0xF]));
}

void put_report(uint8_t code, CodePlace place) {
    put_report_text("Runtime error ");
    sys::put_byte_unbuffered(static_cast<uint8_t>('0' + code / 100));
    sys::put_byte_unbuffered(static_cast<uint8_t>('0' + code / 10 % 10));
    sys::put_byte_unbuffered(static_cast<uint8_t>('0' + code % 10));
    put_report_text(" at ");
    put_report_hex(place.segment);
    put_report_text(":");
    put_report_hex(place.offset);
    put_report_text(".\r\n");
}

[[noreturn]] void end_run(int16_t code, bool with_report) {
    exit_code = code;
    // A failure to write out the console is ignored: it changes neither status nor report.
    close_file(console_input);
    close_file(console_output);
    sys::undo_catches();
    uint8_t status = static_cast<uint8_t>(exit_code & 0xFF);
    if (with_report) put_report(status, error_place);
    sys::end_process(status);
}

}  // namespace

[[noreturn]] void on_keyboard_interrupt() { stop(255); }

[[noreturn]] void on_division_fault(CodePlace place) { runtime_error(200, place); }

void start_up() {
    sys::install_catches(sys::CaughtEvents{on_keyboard_interrupt, on_division_fault});
    assign_name(console_input, BoundedString{});
    open_input(console_input);
    assign_name(console_output, BoundedString{});
    open_output(console_output);
}

BoundedString command_word(int16_t n) {
    BoundedString word;
    if (n < 0) return word;
    if (n == 0) return program_path_word();
    int16_t count = 0;
    bool in_word = false;
    uint16_t pieces = sys::command_piece_count();
    for (uint16_t p = 0; p < pieces; ++p) {
        sys::Bytes piece = sys::command_piece(p);
        for (uint32_t i = 0; i < piece.length; ++i) {
            uint8_t byte = piece.data[i];
            if (is_separator(byte)) {
                if (in_word && count == n) return word;
                in_word = false;
                continue;
            }
            if (!in_word) {
                in_word = true;
                ++count;
            }
            if (count == n) append_byte(word, byte);
        }
        // The pieces are joined by a space, which ends a word.
        if (in_word && count == n) return word;
        in_word = false;
    }
    return word;
}

ParsedInteger parse_integer(const BoundedString& text) {
    const uint16_t length = text.length;
    const uint16_t past_end = static_cast<uint16_t>(length + 1);
    uint16_t i = 0;
    while (i < length && text.bytes[i] == ' ') ++i;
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
            if ((value & 0xF0000000u) != 0) return parse_error(position);
            value = value * 16 + static_cast<uint32_t>(digit);
        } else {
            if (value >= 268435456u || value * 10 + static_cast<uint32_t>(digit) > 2147483647u)
                return parse_error(position);
            value = value * 10 + static_cast<uint32_t>(digit);
        }
    }
    if (i < length) return parse_error(static_cast<uint16_t>(i + 1));
    if (negative) value = 0u - value;
    return ParsedInteger{static_cast<int32_t>(value), 0};
}

BoundedString format_number(int32_t value, int16_t width, uint16_t capacity) {
    if (capacity > max_string_length) capacity = max_string_length;
    uint8_t digits[11];
    uint16_t count = 0;
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    do {
        digits[count++] = static_cast<uint8_t>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) digits[count++] = '-';

    const int32_t w = width < capacity ? width : capacity;
    const uint16_t d = count < capacity ? count : capacity;
    const int32_t t = w > d ? w : d;
    BoundedString result;
    result.length = static_cast<uint8_t>(t);
    uint16_t at = 0;
    for (; at < t - d; ++at) result.bytes[at] = ' ';
    for (uint16_t k = 0; k < d; ++k) result.bytes[at++] = digits[count - 1 - k];
    return result;
}

void stop(int16_t code) { end_run(code, false); }

void runtime_error(int16_t code, CodePlace place) {
    error_place = place;
    end_run(code, true);
}

}  // namespace textio
