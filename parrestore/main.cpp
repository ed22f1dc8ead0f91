// parrestore: copies a text file line by line and restores the paragraph breaks of text
// that was wrapped at a right margin: after every line no longer than the margin it
// writes an empty line.
//   parrestore INPUT OUTPUT MARGIN
// Exit codes: 0 done (or the usage notice), 1 input not opened, 2 output not created,
// 3 no whole number as the margin; others come with the layer's run-time error report.
#include <stdint.h>

#include "parrestore/messages.h"
#include "textio/bounded_string.h"
#include "textio/program.h"
#include "textio/text_file.h"

using namespace textio;

namespace {

constexpr BoundedString title = literal(parrestore::messages::title);
constexpr BoundedString usage = literal(parrestore::messages::usage);
constexpr BoundedString usage_note = literal(parrestore::messages::usage_note);
constexpr BoundedString margin_needed = literal(parrestore::messages::margin_needed);
constexpr BoundedString cannot_open = literal(parrestore::messages::cannot_open);
constexpr BoundedString cannot_write = literal(parrestore::messages::cannot_write);
constexpr BoundedString farewell = literal(parrestore::messages::farewell);

constinit BoundedString line = {};
constinit TextFile input_file = {};
constinit TextFile output_file = {};

// The low 16 bits of the value, read as a signed number: no range test.
int16_t low_16_bits(int32_t value) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFFu));
}

// The failure lines are not checked: the exit code says what failed.
[[noreturn]] void fail_with_name(const BoundedString& message, int16_t word, int16_t code) {
    write_text(console_output, message);
    write_text(console_output, command_word(word));
    end_line(console_output);
    stop(code);
}

}  // namespace

void main_routine() {
    write_text(console_output, title);
    end_line(console_output);
    check_io();

    if (command_word(1).length == 0) {
        write_text(console_output, usage);
        end_line(console_output);
        check_io();
        write_text(console_output, usage_note);
        end_line(console_output);
        check_io();
        stop(0);
    }

    ParsedInteger parsed = parse_integer(command_word(3));
    int16_t margin = low_16_bits(parsed.value);
    if (parsed.error_position != 0) {
        write_text(console_output, margin_needed);
        end_line(console_output);
        check_io();
        stop(3);
    }

    assign_name(input_file, command_word(1));
    assign_name(output_file, command_word(2));

    open_input(input_file);
    if (io_result() != 0) fail_with_name(cannot_open, 1, 1);
    open_output(output_file);
    if (io_result() != 0) fail_with_name(cannot_write, 2, 2);

    bool input_ended;
    do {
        read_line(input_file, line);
        check_io();
        write_text(output_file, line);
        end_line(output_file);
        check_io();
        if (line.length <= margin) {
            end_line(output_file);
            check_io();
        }
        input_ended = at_end(input_file);
        check_io();
    } while (!input_ended);

    close_file(input_file);
    check_io();
    close_file(output_file);
    check_io();

    write_text(console_output, farewell);
    end_line(console_output);
    check_io();
    stop(0);
}
