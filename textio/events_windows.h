// Between the files and handles of Windows (system_windows.cpp) and its events
// (events_windows.cpp): how a call of the system meets a keyboard interrupt.
#pragma once

#include <stdint.h>

namespace textio::sys::windows_events {

// Hands a pending keyboard interrupt request to the layer, which then does not return;
// nothing while none is pending. Every service calls it before it starts, and so does a
// call that comes back cancelled (ERROR_OPERATION_ABORTED): the console handler cancels
// the call that the program's thread blocks in while a request waits.
void take_interrupt_request();

// What a call that may block is to the console handler: a read or an open, which a stop
// run by the handler's thread may leave behind, frozen; or a write, which it may not,
// since its bytes may be on their way.
enum class CallKind : uint8_t { none, read_or_open, write };

// Marks the program's thread as blocking in a call of this kind, for its whole scope.
class BlockingCall {
public:
    explicit BlockingCall(CallKind kind);
    ~BlockingCall();
    BlockingCall(const BlockingCall&) = delete;
    BlockingCall& operator=(const BlockingCall&) = delete;
};

}  // namespace textio::sys::windows_events
