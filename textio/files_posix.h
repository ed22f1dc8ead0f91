// Between the files and handles of Linux and other POSIX systems (system_posix.cpp) and
// their output open (output_open_posix.cpp): the handle helpers that both opens use, and
// the questions that the output open asks of the inputs that are open and of the
// console's own files.
#pragma once

#include <stdint.h>
#include <sys/stat.h>

#include "textio/system.h"

namespace textio::sys::posix_files {

// An open that a signal ends before it is done is tried again; a pending keyboard
// interrupt request is taken before each try. Gives the descriptor, or -1 with errno.
int open_retrying(const char* name, int flags);

inline Opened not_opened(uint16_t code) { return Opened{0, false, code}; }

// Closes the descriptor and refuses the open with code.
Opened close_and_refuse(int fd, uint16_t code);

// The opened descriptor as the layer's handle; one that 16 bits do not hold is closed
// and refused with code_no_handle.
Opened opened_handle(int fd, bool device);

// The standard handle (1 or 2) whose regular file this is, as the program was started
// with it; -1 where it is neither.
int console_handle_of(const struct stat& status);

// Whether the file is open for reading through open_existing, so that no output may empty
// or overwrite it.
bool is_open_for_reading(const struct stat& status);

}  // namespace textio::sys::posix_files
