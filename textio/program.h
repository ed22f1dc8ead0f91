// What surrounds a program's main routine: start-up, the words of the command line,
// number conversion, and the two ways in which a run ends.
#pragma once

#include <stdint.h>

#include "textio/bounded_string.h"
#include "textio/codes.h"

namespace textio {

// Set by stop and runtime_error; the system gets the low 8 bits of exit_code.
extern int16_t exit_code;
extern CodePlace error_place;

// Runs once before the main routine: installs the catches of a division fault and a
// keyboard interrupt request, and opens console_input and console_output.
void start_up();

// Word n of the command tail: a run of bytes above 32, words separated by any byte from
// 0 to 32, no quoting. Empty past the last word and for a negative n. Word 0 is the path
// of the running program file. A word is cut to 255 bytes.
BoundedString command_word(int16_t n);

struct ParsedInteger {
    int32_t value;            // 0 on error
    uint16_t error_position;  // 0 when the whole text is a number, else from 1
};

// A decimal number, or a hexadecimal one after "$", with an optional sign and leading
// spaces; nothing may follow it.
ParsedInteger parse_integer(const BoundedString& text);

// The decimal text of value, right-justified with spaces in width, in a destination of
// the given capacity: only the capacity shortens the text, from its right end.
BoundedString format_number(int32_t value, int16_t width,
                            uint16_t capacity = max_string_length);

// End the run: the console streams are closed (buffered console text is written out),
// the catches undone, and the process ends with the low 8 bits of code. runtime_error
// also prints "Runtime error CCC at SSSS:OOOO." straight to standard output.
[[noreturn]] void stop(int16_t code);
[[noreturn]] void runtime_error(int16_t code, CodePlace place);

}  // namespace textio

// Each program defines its main routine; the platform's entry point runs start_up, then
// the main routine, then stop(0).
void main_routine();
