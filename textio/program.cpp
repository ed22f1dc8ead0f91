/*
 * Prepares a run: start_up installs both handlers, which end the run through stop or
 * runtime_error, before it opens the console files for input and output.
 */
#include "textio/program.h"

#include "textio/system.h"
#include "textio/text_file.h"

namespace textio {

[[noreturn]] void on_keyboard_interrupt() { stop(255); }

[[noreturn]] void on_division_fault(CodePlace place) { runtime_error(200, place); }

void start_up() {
    sys::install_catches(sys::CaughtEvents{on_keyboard_interrupt, on_division_fault});
    assign_name(console_input, BoundedString{});
    open_input(console_input);
    assign_name(console_output, BoundedString{});
    open_output(console_output);
}

}  // namespace textio
