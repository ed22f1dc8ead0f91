// The entry point of a hosted build: the system's start-up code calls main.
#include "textio/program.h"
#include "textio/system.h"

int main(int argc, char** argv) {
    textio::sys::note_command_line(argc, argv);
    textio::start_up();
    main_routine();
    textio::stop(0);
}
