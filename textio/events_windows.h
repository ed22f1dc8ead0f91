// Between the files and handles of Windows (system_windows.cpp) and its events
// (events_windows.cpp): how a call of the system meets a keyboard interrupt.
#pragma once

#include <stdint.h>

#include <windows.h>

namespace textio::sys::windows_events {

// Hands a pending keyboard interrupt request to the layer, which then does not return;
// nothing while none is pending. Every service calls it before it starts, and so does a
// write that comes back cancelled (ERROR_OPERATION_ABORTED): the console handler cancels
// the write that the program's thread blocks in while a request waits. It makes no call
// of the system while none is pending.
void take_interrupt_request();

// Marks the program's thread as blocking in a write, for its whole scope, so that the
// console handler may cancel it. A write stays on the program's thread: its bytes may be
// on their way, and only the thread that made it can tell whether it took them.
class BlockingWrite {
public:
    BlockingWrite();
    ~BlockingWrite();
    BlockingWrite(const BlockingWrite&) = delete;
    BlockingWrite& operator=(const BlockingWrite&) = delete;
};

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

}  // namespace textio::sys::windows_events
