// The words of the command line, as the programs take their arguments.
#pragma once

#include <stdint.h>

#include "textio/bounded_string.h"

namespace textio {

// Word n of the command tail: a run of bytes above 32, words separated by any byte from
// 0 to 32, no quoting. Empty past the last word and for a negative n. Word 0 is the path
// of the running program file. A word is cut to 255 bytes.
BoundedString command_word(int16_t n);

}  // namespace textio
