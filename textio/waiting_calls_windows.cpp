// The calls of Windows that may wait for another process without end, made on a helper
// thread while the program's thread waits for their answer or a keyboard interrupt.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <stdint.h>

#include "textio/events_windows.h"
#include "textio/waiting_calls_windows.h"

namespace textio::sys {

namespace {

// A call that may wait. The helper's own (waiting_call) is set by the program's thread
// before it wakes the helper (call_ready) and answered by the helper before it says so
// (call_done). The helper reads into its own buffer, so that a read that is left behind
// when the run ends puts no byte into the layer's; the name of an open belongs to the
// layer, which keeps it for the whole run.
enum class CallKind : uint8_t { open, read };
struct WaitingCall {
    CallKind kind;
    const char* name;
    DWORD access;
    DWORD sharing;
    DWORD disposition;
    DWORD flags;
    HANDLE handle;
    uint16_t size;
    HANDLE opened;
    bool succeeded;
    DWORD count;
    DWORD error;
};
WaitingCall waiting_call;
uint8_t helper_buffer[UINT16_MAX];
HANDLE call_ready = nullptr;  // auto-reset events
HANDLE call_done = nullptr;
HANDLE helper_thread = nullptr;
// No helper: it could not be made, or it was left behind in a call when an interrupt came.
// The calls are then made on the program's thread.
bool helper_unavailable = false;
bool helper_left_behind = false;

void make_call(WaitingCall& call, uint8_t* into) {
    if (call.kind == CallKind::open) {
        call.opened = CreateFileA(call.name, call.access, call.sharing, nullptr, call.disposition, call.flags, nullptr);
        call.succeeded = call.opened != INVALID_HANDLE_VALUE;
    } else {
        call.count = 0;
        call.succeeded = ReadFile(call.handle, into, call.size, &call.count, nullptr) != 0;
    }
    call.error = GetLastError();
}

DWORD WINAPI helper_main(void*) {
    for (;;) {
        WaitForSingleObject(call_ready, INFINITE);
        make_call(waiting_call, helper_buffer);
        SetEvent(call_done);
    }
}

// The helper is made for the first call that needs it.
bool helper_ready() {
    if (helper_thread != nullptr || helper_unavailable) return !helper_unavailable;
    call_ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    call_done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (call_ready != nullptr && call_done != nullptr)
        helper_thread = CreateThread(nullptr, 0, helper_main, nullptr, 0, nullptr);
    helper_unavailable = helper_thread == nullptr;
    return !helper_unavailable;
}

// Makes the call on the helper while the program's thread waits for its answer or an
// interrupt; true when the helper made it, and a read's bytes are then in its buffer. The
// answer wins when both are there, and its handle is the layer's then. An interrupt ends
// the run: the helper is left in its call. Without a helper the call is made here, a read
// into the layer's buffer.
bool carry_out(WaitingCall& call, uint8_t* into) {
    windows_events::take_interrupt_request();
    const bool by_helper = helper_ready();
    if (!by_helper) {
        make_call(call, into);
    } else {
        waiting_call = call;
        SetEvent(call_ready);
        HANDLE wakes[] = {call_done, windows_events::interrupt_request_event()};
        const DWORD woken = WaitForMultipleObjects(2, wakes, FALSE, INFINITE);
        if (woken == WAIT_OBJECT_0 + 1) {
            helper_unavailable = true;
            helper_left_behind = true;
            windows_events::take_interrupt_request();
        }
        // Without the interrupt's event (it could not be made) the answer is waited for.
        if (woken != WAIT_OBJECT_0) WaitForSingleObject(call_done, INFINITE);
        call = waiting_call;
    }
    SetLastError(call.error);
    return by_helper;
}

}  // namespace

bool windows_waits::helper_left_in_call() { return helper_left_behind; }

HANDLE windows_waits::open_waiting(const char* name, DWORD access, DWORD sharing, DWORD disposition, DWORD flags) {
    WaitingCall call{CallKind::open, name, access, sharing, disposition, flags, nullptr, 0, INVALID_HANDLE_VALUE, false, 0, 0};
    carry_out(call, nullptr);
    return call.opened;
}

bool windows_waits::read_waiting(HANDLE handle, uint8_t* into, uint16_t size, DWORD& count) {
    WaitingCall call{CallKind::read, nullptr, 0, 0, 0, 0, handle, size, nullptr, false, 0, 0};
    const bool by_helper = carry_out(call, into);
    count = call.count <= size ? call.count : size;
    if (by_helper) __builtin_memcpy(into, helper_buffer, count);
    return call.succeeded;
}

}  // namespace textio::sys
