// The calls of Windows that may wait for another process or a device without end, made on
// a helper thread while the program's thread waits for their answer or a keyboard
// interrupt.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <stdint.h>

#include "textio/events_windows.h"
#include "textio/waiting_calls_windows.h"

namespace textio::sys {

namespace {

// The call that the helper makes next, set by the program's thread under helper_lock
// (call_waiting), and the error that the call left, set by the helper before it answers
// (answered, see events_windows.h). Both threads wait on the process's own conditions,
// which ask the system for nothing while nobody waits.
struct WaitingCall {
    void (*call)(void* context);
    void* context;
    DWORD error;
};
WaitingCall waiting_call;
SRWLOCK helper_lock = SRWLOCK_INIT;
CONDITION_VARIABLE call_ready = CONDITION_VARIABLE_INIT;
bool call_waiting = false;   // under helper_lock
bool helper_ending = false;  // under helper_lock: the run ends, and so does the helper
bool answered = false;       // see windows_events::wait_for_answer
// How long the end waits for a helper left in a call to give it up once cancelled: a call
// that a slow device holds may not let go.
constexpr DWORD helper_end_wait_ms = 500;
HANDLE helper_thread = nullptr;
// No helper: it could not be made, or it was left behind in a call when an interrupt came.
// The calls are then made on the program's thread.
bool helper_unavailable = false;
bool helper_left_behind = false;

DWORD WINAPI helper_main(void*) {
    for (;;) {
        AcquireSRWLockExclusive(&helper_lock);
        while (!call_waiting && !helper_ending) SleepConditionVariableSRW(&call_ready, &helper_lock, INFINITE, 0);
        if (helper_ending) {
            ReleaseSRWLockExclusive(&helper_lock);
            return 0;
        }
        call_waiting = false;
        const WaitingCall call = waiting_call;
        ReleaseSRWLockExclusive(&helper_lock);
        call.call(call.context);
        waiting_call.error = GetLastError();
        windows_events::give_answer(answered);
    }
}

// The helper is made for the first call that needs it.
bool helper_ready() {
    if (helper_thread != nullptr || helper_unavailable) return !helper_unavailable;
    helper_thread = CreateThread(nullptr, 0, helper_main, nullptr, 0, nullptr);
    helper_unavailable = helper_thread == nullptr;
    return !helper_unavailable;
}

// Every read is made into this buffer, so that a read that the helper is left in when the
// run ends puts no byte into the layer's.
uint8_t helper_buffer[UINT16_MAX];

struct Open {
    const char* name;  // the layer's, which keeps it for the whole run
    DWORD access;
    DWORD sharing;
    DWORD disposition;
    DWORD flags;
    HANDLE opened;
};

struct Read {
    HANDLE handle;
    uint16_t size;
    bool succeeded;
    DWORD count;
};

struct Close {
    HANDLE handle;
    bool succeeded;
};

}  // namespace

bool windows_waits::run_waiting(void (*call)(void* context), void* context) {
    windows_events::take_interrupt_request();
    if (!helper_ready()) {
        call(context);
        return false;
    }
    AcquireSRWLockExclusive(&helper_lock);
    waiting_call = WaitingCall{call, context, 0};
    call_waiting = true;
    WakeConditionVariable(&call_ready);
    ReleaseSRWLockExclusive(&helper_lock);
    if (!windows_events::wait_for_answer(answered)) {
        helper_unavailable = true;
        helper_left_behind = true;
        windows_events::take_interrupt_request();
    }
    SetLastError(waiting_call.error);
    return true;
}

bool windows_waits::helper_left_in_call() { return helper_left_behind; }

void windows_waits::end_helper() {
    if (helper_thread == nullptr) return;
    AcquireSRWLockExclusive(&helper_lock);
    helper_ending = true;
    WakeConditionVariable(&call_ready);
    ReleaseSRWLockExclusive(&helper_lock);
    if (helper_left_behind) CancelSynchronousIo(helper_thread);
    if (WaitForSingleObject(helper_thread, helper_end_wait_ms) == WAIT_OBJECT_0) helper_left_behind = false;
}

HANDLE windows_waits::open_waiting(const char* name, DWORD access, DWORD sharing, DWORD disposition, DWORD flags) {
    Open open{name, access, sharing, disposition, flags, INVALID_HANDLE_VALUE};
    run_waiting(
        [](void* context) {
            Open& call = *static_cast<Open*>(context);
            call.opened = CreateFileA(call.name, call.access, call.sharing, nullptr, call.disposition, call.flags,
                                      nullptr);
        },
        &open);
    return open.opened;
}

bool windows_waits::read_waiting(HANDLE handle, uint8_t* into, uint16_t size, DWORD& count) {
    Read read{handle, size, false, 0};
    run_waiting(
        [](void* context) {
            Read& call = *static_cast<Read*>(context);
            call.succeeded = ReadFile(call.handle, helper_buffer, call.size, &call.count, nullptr) != 0;
        },
        &read);
    count = read.count <= size ? read.count : size;
    __builtin_memcpy(into, helper_buffer, count);
    return read.succeeded;
}

bool windows_waits::close_waiting(HANDLE handle) {
    Close close{handle, false};
    run_waiting(
        [](void* context) {
            Close& call = *static_cast<Close*>(context);
            call.succeeded = CloseHandle(call.handle) != 0;
        },
        &close);
    return close.succeeded;
}

}  // namespace textio::sys
