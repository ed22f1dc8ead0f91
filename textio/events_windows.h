// Between the files and handles of Windows (system_windows.cpp, with the calls that may
// wait, waiting_calls_windows.cpp) and its events (events_windows.cpp): how a call of the
// system meets a keyboard interrupt.
#pragma once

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

// The program's thread waiting for a helper's answer or a keyboard interrupt request,
// whichever comes first: wait_for_answer waits until the helper has called give_answer
// with the same flag, or until a request waits, and tells which (an answer wins when
// both are there), leaving the flag clear for the next answer.
bool wait_for_answer(bool& answered);
void give_answer(bool& answered);

}  // namespace textio::sys::windows_events
