// What only Linux tells of the running process, for the files of the POSIX platform: the
// path of its program file, and whether a signal came from the process itself.
#pragma once

#include <signal.h>
#include <stdint.h>

namespace textio::sys::linux_process {

// Writes the full path of the running program file, at most capacity bytes of it; gives
// its length, 0 where the system gives none.
uint32_t program_path(uint8_t* into, uint32_t capacity);

// Whether the process sent the signal to itself (kill, raise, sigqueue). A signal handler
// may call it.
bool sent_by_itself(const siginfo_t* info);

}  // namespace textio::sys::linux_process
