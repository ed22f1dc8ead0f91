// The calls of Windows that may wait for another process or a device without end, for the
// files and handles (system_windows.cpp): each is made on a helper thread while the
// program's thread waits for its answer or a keyboard interrupt (events_windows.h).
#pragma once

#include <stdint.h>

#include <windows.h>

namespace textio::sys::windows_waits {

// Makes call(context) on a helper thread while the program's thread waits for its end or
// for a keyboard interrupt, whichever comes first, and gives the error that the call left
// (GetLastError) on the program's thread. An interrupt ends the run there, on the
// program's thread, and the call is left to the helper, which may still write into the
// context: it lives in a frame of the program's thread, which a run that ends there never
// leaves. Once a helper has been left behind, or when none can be made, the call is made
// on the program's thread; true when the helper made it.
bool run_waiting(void (*call)(void* context), void* context);

// The calls that may wait for another process or a device without end: an open, which may
// meet a FIFO or a device, a read, which a pipe, a device or a slow disk may hold, and a
// close, which may wait for a device to take what was written. Their answers are those of
// the calls themselves: the handle, the success with a read's count, and the error that
// GetLastError then gives.
HANDLE open_waiting(const char* name, DWORD access, DWORD sharing, DWORD disposition, DWORD flags);
bool read_waiting(HANDLE handle, uint8_t* into, uint16_t size, DWORD& count);
bool close_waiting(HANDLE handle);

// Whether an interrupt left the helper in its call. It may then hold a lock of the
// system's own (the heap's, while an open converts its name), which the end of the
// process must not wait for.
bool helper_left_in_call();

// Lets the helper end, and waits for it; a call that it was left in is cancelled first,
// and waited for a while only. The process then mostly ends with no helper, so that the
// end stops no helper inside the system's code, where it may hold a lock of the
// system's that the end then waits for: under Wine a keyboard interrupt makes the thread
// of its console event in the signal handler of the thread that it reaches, the helper
// too, under Wine's memory lock.
void end_helper();

}  // namespace textio::sys::windows_waits
