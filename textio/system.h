// The operating-system services that the layer uses, and nothing else of the system.
// One implementation per platform sits beside this header, its files and handles in
// system_PLATFORM.cpp, its events in events_PLATFORM.cpp and the end of a run in
// ending_PLATFORM.cpp; the build picks one. The file services are the platform's own
// (system_platform.h), which system_direct.cpp hands on (on MS-DOS the link binds these
// names to them, dos/direct.ld), or in the test build the fault seam.
// Every failure comes back as the layer's error code (see codes.h), never as the system's
// own error value. Nothing here knows the layer above: a caught event is handed to what
// the layer gave install_catches.
#pragma once

#include <stdint.h>

#include "textio/codes.h"

namespace textio::sys {

using Handle = uint16_t;

// A handle or a byte count on success, with error 0; otherwise the error code.
struct Outcome {
    uint16_t value;
    uint16_t error;
};

// What an open or a create gives: the handle and whether it is a character device (a
// terminal, the null device) rather than a disk file or a pipe, with error 0; otherwise
// the error code. The answer belongs to the call that made the handle, so that no later
// query depends on what came before it.
struct Opened {
    Handle handle;
    bool device;
    uint16_t error;
};

// Opens an existing file, read only. Refuses a directory with 5.
Opened open_existing(const char* name);

// Creates a file, or empties an existing one, for writing. Refuses with 5 a directory, an
// existing file that nobody may write, and a file that is open through open_existing; a
// refused file is left as it was.
Opened create_or_empty(const char* name);

// Reads up to size bytes at the current position; value 0 at the end of the data.
Outcome read(Handle handle, uint8_t* into, uint16_t size);

// Writes count bytes; value is the count that the system took.
Outcome write(Handle handle, const uint8_t* from, uint16_t count);

// Closes the handle; returns the error code or 0.
uint16_t close(Handle handle);

// Whether a standard handle, which no open gave, is a character device, as Opened tells
// for the others. A handle that cannot be queried counts as no device.
bool is_character_device(Handle handle);

// Whether the handle is one of the system's standard handles, which are never closed.
bool is_standard_handle(Handle handle);

// Called by the platform's start (start_hosted.cpp, start_dos.cpp), before start_up,
// with the arguments that the system's start-up code handed it (none on a system that has
// no such code). Where the system lets a program start without some of its standard
// handles, it fills each gap before any file is opened: with the null device, or where
// there is none to open, with a handle that takes and gives nothing of any file.
void note_command_line(int argc, char** argv);

struct Bytes {
    const uint8_t* data;
    uint32_t length;
};

// The command tail is the concatenation of these pieces with one space between each two.
uint16_t command_piece_count();
Bytes command_piece(uint16_t index);

// The full path of the running program file; empty where the system gives none.
Bytes program_path();

// Writes one byte to standard output at once, unbuffered; a failure is ignored.
void put_byte_unbuffered(uint8_t byte);

// Ends the process with this exit status; where the system ends a process by a signal,
// a run that the keyboard interrupt stopped ends by that signal instead, so that its
// caller sees the interrupt.
[[noreturn]] void end_process(uint8_t status);

// What the layer does when a caught event arrives. Neither returns, and while one runs no
// other code of the layer does. Where each arrives:
// - the division fault: on the program's thread, at the faulting instruction, with its
//   place (Linux, Windows: in the signal or exception handler; MS-DOS: in interrupt 00h,
//   on a fresh stack);
// - the keyboard interrupt: inside one of the file services above, the one running or
//   the next, never between two of them, so it finds the layer's state as a finished
//   call left it. It runs on the program's thread everywhere: from the signal's record
//   on Linux, from interrupt 23h, which DOS calls inside a service, on MS-DOS, and on
//   Windows from the service that takes the console handler's request (a call that may
//   wait without end is made on a helper thread meanwhile, and left to it);
// - a second keyboard interrupt, while the stop sequence runs, is taken in the same way
//   and starts it anew; undo_catches takes one that is still pending, and after it none
//   arrives.
struct CaughtEvents {
    void (*keyboard_interrupt)();
    void (*division_fault)(CodePlace place);
};

// Install and undo the catches of the division fault and the keyboard interrupt request.
void install_catches(const CaughtEvents& events);
void undo_catches();

// Where an address in the program's code lies, as a segment and an offset counted from the
// start of the program image.
CodePlace place_of(const void* code_address);

}  // namespace textio::sys
