// What surrounds a program's main routine: start-up, and with it everything that the main
// routines use beside their text files: the words of the command line, number conversion,
// and the two ways in which a run ends.
#pragma once

#include "textio/command_line.h"
#include "textio/numbers.h"
#include "textio/stop.h"

namespace textio {

// Runs once before the main routine: installs the catches of a division fault and a
// keyboard interrupt request, and opens console_input and console_output.
void start_up();

}  // namespace textio

// Each program defines its main routine; the platform's start runs start_up, then the main
// routine, then stop(0) (start.h).
void main_routine();
