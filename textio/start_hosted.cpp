// The start of a program on the hosted systems (Linux and other POSIX systems, Windows):
// the system's start-up code calls main. The MS-DOS start is start_dos.cpp.
#include "textio/program.h"
#include "textio/system.h"

int main(int argc, char** argv) {
    textio::sys::note_command_line(argc, argv);
    textio::start_up();
    main_routine();
    textio::stop(0);
}
