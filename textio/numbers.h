// Numbers to and from their text: a margin read from the command line, a running number
// written into a file name.
#pragma once

#include <stdint.h>

#include "textio/bounded_string.h"

namespace textio {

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

}  // namespace textio
