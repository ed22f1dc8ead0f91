// The events of Windows: the keyboard interrupt and the console's other control events
// (the console control handler), the division fault (a vectored exception handler) and
// the system's error dialogs.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <stdint.h>

#include "textio/events_windows.h"
#include "textio/system.h"

namespace textio::sys {

namespace {

CaughtEvents layer_events = {nullptr, nullptr};
UINT previous_error_mode = 0;
PVOID fault_handler = nullptr;

// A keyboard interrupt (Ctrl-C or Ctrl-Break), and closing the console window, logging
// off and shutting down, which end the run in the same way. Windows runs the console
// control handler on a thread of its own while the program's thread goes on, but the
// stop sequence runs on the program's thread alone, from inside a system service, as on
// Linux and MS-DOS. So the handler records the request and wakes the program's thread
// where it waits for a helper (request_or_answer); every service begins by taking a
// pending request (windows_events::take_interrupt_request), which hands it to what the
// layer gave install_catches. A call that may wait without end is made on a helper thread
// (waiting_calls_windows.cpp) while the program's thread waits for its answer or for a
// request. A write stays on the program's thread and is cancelled by the handler, again
// every few milliseconds while it lasts (the thread may have been just about to block),
// and the cancelled write takes the request as it returns. A cancelled write to a file
// or a pipe delivers nothing, and the layer keeps the block's count until the write
// returns, so the stop writes the block once; a write that cannot be cancelled (under
// Wine: to a full pipe) holds the request until it returns. A write to a character
// device, a console among them, is never cancelled (see system_windows.cpp).
//
// The handler never returns: its thread waits for the process to end, which the stop
// does, so that the system's own handling never ends the run meanwhile with a status of
// its own (under Wine, a process that ends while a handler's thread is ending is now and
// then killed instead). A further event during the stop sequence's console write-out is
// taken in the same way and starts the sequence anew; one that comes once the catches
// are undone is ignored.
SRWLOCK interrupt_lock = SRWLOCK_INIT;
bool interrupt_requested = false;  // under interrupt_lock
bool catches_undone = false;       // under interrupt_lock
bool program_writing = false;      // under interrupt_lock: the program's thread is in a write
// Woken, under interrupt_lock, when a request comes and when a helper answers: a wait of
// the process's own, which asks the system for nothing while nobody waits.
CONDITION_VARIABLE request_or_answer = CONDITION_VARIABLE_INIT;
HANDLE program_thread = nullptr;  // a real handle, so that the handler can cancel its write
constexpr DWORD wake_interval_ms = 2;

// Takes a pending request; with none, marks the catches undone if asked to, under the same
// lock, so that no request falls between the two.
bool take_interrupt(bool undo_if_none) {
    AcquireSRWLockExclusive(&interrupt_lock);
    const bool requested = interrupt_requested;
    interrupt_requested = false;
    catches_undone = catches_undone || (undo_if_none && !requested);
    ReleaseSRWLockExclusive(&interrupt_lock);
    return requested;
}

// Cancels under the lock, so that no cancel can follow the taking and hit a write of the
// stop sequence.
BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT: break;
        default: return FALSE;
    }
    AcquireSRWLockExclusive(&interrupt_lock);
    if (!catches_undone) {
        interrupt_requested = true;
        WakeAllConditionVariable(&request_or_answer);
    }
    ReleaseSRWLockExclusive(&interrupt_lock);
    for (;;) {
        AcquireSRWLockExclusive(&interrupt_lock);
        const bool cancelling = interrupt_requested && program_writing;
        if (cancelling) CancelSynchronousIo(program_thread);
        ReleaseSRWLockExclusive(&interrupt_lock);
        if (!cancelling) break;
        Sleep(wake_interval_ms);
    }
    for (;;) Sleep(INFINITE);
}

// A division by zero and a quotient too large for its register are the same processor
// fault; the system tells the two apart.
LONG WINAPI on_exception(EXCEPTION_POINTERS* exception) {
    DWORD code = exception->ExceptionRecord->ExceptionCode;
    if (code != EXCEPTION_INT_DIVIDE_BY_ZERO && code != EXCEPTION_INT_OVERFLOW)
        return EXCEPTION_CONTINUE_SEARCH;
    layer_events.division_fault(place_of(exception->ExceptionRecord->ExceptionAddress));
    __builtin_unreachable();
}

}  // namespace

void windows_events::take_interrupt_request() {
    if (take_interrupt(false)) layer_events.keyboard_interrupt();
}

windows_events::BlockingWrite::BlockingWrite() {
    AcquireSRWLockExclusive(&interrupt_lock);
    const bool requested = interrupt_requested;
    program_writing = !requested;
    ReleaseSRWLockExclusive(&interrupt_lock);
    // A request that came since the service began is taken before the write starts: the
    // handler may have looked for a write before this one began.
    if (requested) take_interrupt_request();
}

windows_events::BlockingWrite::~BlockingWrite() {
    AcquireSRWLockExclusive(&interrupt_lock);
    program_writing = false;
    ReleaseSRWLockExclusive(&interrupt_lock);
}

bool windows_events::wait_for_answer(bool& answered) {
    AcquireSRWLockExclusive(&interrupt_lock);
    while (!answered && !interrupt_requested) SleepConditionVariableSRW(&request_or_answer, &interrupt_lock, INFINITE, 0);
    const bool taken = answered;
    answered = false;
    ReleaseSRWLockExclusive(&interrupt_lock);
    return taken;
}

void windows_events::give_answer(bool& answered) {
    AcquireSRWLockExclusive(&interrupt_lock);
    answered = true;
    WakeAllConditionVariable(&request_or_answer);
    ReleaseSRWLockExclusive(&interrupt_lock);
}

void install_catches(const CaughtEvents& events) {
    layer_events = events;
    // A hardware error fails the service at once with its number, never with a dialog box
    // that asks the user whether to retry.
    previous_error_mode = GetErrorMode();
    SetErrorMode(previous_error_mode | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    fault_handler = AddVectoredExceptionHandler(1, on_exception);
    HANDLE process = GetCurrentProcess();
    DuplicateHandle(process, GetCurrentThread(), process, &program_thread, 0, FALSE, DUPLICATE_SAME_ACCESS);
    // A program started in a process group of its own finds Ctrl-C ignored as a side
    // effect of the group (Ctrl-Break still reaches it), and nothing tells that apart from
    // a starter's choice, so Ctrl-C is caught however the program was started. The
    // setting is not put back: it belongs to this process alone, which starts no other.
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

// A pending request is taken first, and the stop begins anew. The handler stays
// registered, to ignore what comes later (see on_console_event).
void undo_catches() {
    if (take_interrupt(true)) layer_events.keyboard_interrupt();
    if (fault_handler != nullptr) RemoveVectoredExceptionHandler(fault_handler);
    fault_handler = nullptr;
    SetErrorMode(previous_error_mode);
}

}  // namespace textio::sys
