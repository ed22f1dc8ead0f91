// The start of a program on the hosted systems (Linux and other POSIX systems, Windows):
// the system's start-up code calls main. The MS-DOS start is start_dos.cpp.
#include "textio/start.h"

int main(int argc, char** argv) { textio::run_program(argc, argv); }
