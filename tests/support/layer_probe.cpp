// A test program on the layer. Word 1 names what it does:
//   stop TEXT CODE     writes TEXT without a line end, then stop(CODE)
//   report CODE        writes "abc" without a line end, then a report at 0012:ABCD
//   divide             divides by zero
//   words              writes command words 0 to 6, one per line in brackets
//   wait               writes "waiting" without a line end, then reads standard input
//   echo               reads a line of standard input, then writes it, each checked
//   check NAME         opens NAME for reading, then check_io
//   count ...          writes the count of the system's command-line pieces (this word one)
#include "textio/program.h"
#include "textio/system.h"
#include "textio/text_file.h"

using namespace textio;

namespace {

bool word_is(int16_t n, const BoundedString& expected) {
    BoundedString word = command_word(n);
    if (word.length != expected.length) return false;
    for (uint16_t i = 0; i < word.length; ++i)
        if (word.bytes[i] != expected.bytes[i]) return false;
    return true;
}

int16_t number_word(int16_t n) { return static_cast<int16_t>(parse_integer(command_word(n)).value); }

void write_statement(const BoundedString& text) {
    write_text(console_output, text);
    finish_write(console_output);
}

constinit TextFile probe_file = {};
volatile int32_t divisor = 0;

}  // namespace

void main_routine() {
    if (word_is(1, literal("stop"))) {
        write_statement(command_word(2));
        stop(number_word(3));
    }
    if (word_is(1, literal("report"))) {
        write_statement(literal("abc"));
        runtime_error(number_word(2), CodePlace{0x0012, 0xABCD});
    }
    if (word_is(1, literal("divide"))) {
        int32_t quotient = 7 / divisor;
        write_text(console_output, format_number(quotient, 0));
        end_line(console_output);
    }
    if (word_is(1, literal("words"))) {
        for (int16_t n = 0; n <= 6; ++n) {
            write_text(console_output, literal("["));
            write_text(console_output, command_word(n));
            write_text(console_output, literal("]"));
            end_line(console_output);
        }
    }
    if (word_is(1, literal("wait"))) {
        write_statement(literal("waiting"));
        BoundedString line;
        read_line(console_input, line);
    }
    if (word_is(1, literal("echo"))) {
        BoundedString line;
        read_line(console_input, line);
        check_io();
        write_text(console_output, line);
        end_line(console_output);
        check_io();
    }
    if (word_is(1, literal("count"))) {
        write_text(console_output, format_number(sys::command_piece_count(), 0));
        end_line(console_output);
    }
    if (word_is(1, literal("check"))) {
        assign_name(probe_file, command_word(2));
        open_input(probe_file);
        check_io();  // the check of "check"
    }
}
