// What each platform's start (start_hosted.cpp, start_dos.cpp) does once the system has
// started the program, the same on every platform.
#pragma once

#include "textio/program.h"
#include "textio/system.h"

namespace textio {

// Hands the system the arguments that its start-up code gave (none where it has no such
// code), runs start_up, then the main routine, then stop(0).
[[noreturn]] inline void run_program(int argc, char** argv) {
    sys::note_command_line(argc, argv);
    start_up();
    main_routine();
    stop(0);
}

}  // namespace textio
