// The two ways in which a run ends, and the check that ends it on a pending I/O error:
// the stop sequence, with the run-time error report when an error began it.
#pragma once

#include <stdint.h>

#include "textio/codes.h"

namespace textio {

// Set by stop and runtime_error; the system gets the low 8 bits of exit_code.
extern int16_t exit_code;
extern CodePlace error_place;

// Returns if no code is pending; otherwise ends the program through runtime_error with the
// code, naming the point right after this call as the place.
void check_io();

// End the run: the console streams are closed (buffered console text is written out),
// the catches undone, and the process ends with the low 8 bits of code. runtime_error
// also prints "Runtime error CCC at SSSS:OOOO." straight to standard output.
[[noreturn]] void stop(int16_t code);
[[noreturn]] void runtime_error(int16_t code, CodePlace place);

}  // namespace textio
