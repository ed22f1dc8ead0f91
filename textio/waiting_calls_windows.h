// The calls of Windows that may wait for another process without end, for the files and
// handles (system_windows.cpp): each is made on a helper thread while the program's thread
// waits for its answer or a keyboard interrupt (events_windows.h).
#pragma once

#include <stdint.h>

#include <windows.h>

namespace textio::sys::windows_waits {

// A call that may wait for another process without end (an open, which may meet a FIFO
// or a device, and a read of a pipe or a device), made on a helper thread while the
// program's thread waits for its answer or a keyboard interrupt, whichever comes first.
// An interrupt ends the run there, on the program's thread; the call is left to the
// helper, whose answer nobody takes. The answers are those of the call itself: the
// handle, the success of the read with its count, and the error that GetLastError then
// gives on the program's thread.
HANDLE open_waiting(const char* name, DWORD access, DWORD sharing, DWORD disposition, DWORD flags);
bool read_waiting(HANDLE handle, uint8_t* into, uint16_t size, DWORD& count);

// Whether an interrupt left the helper in its call. It may then hold a lock of the
// system's own (the heap's, while an open converts its name), which the end of the
// process must not wait for.
bool helper_left_in_call();

}  // namespace textio::sys::windows_waits
