// The events of Windows: the keyboard interrupt (the console control handler, and the
// freezing of the program's thread where a call cannot be cancelled), the division fault
// (a vectored exception handler) and the system's error dialogs.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <winternl.h>

#include <stdint.h>

#include "textio/events_windows.h"
#include "textio/system.h"

namespace textio::sys {

using windows_events::CallKind;

namespace {

CaughtEvents layer_events = {nullptr, nullptr};
UINT previous_error_mode = 0;
PVOID fault_handler = nullptr;

// A keyboard interrupt (Ctrl-C or Ctrl-Break). Windows runs the console control handler
// on a thread of its own while the program's thread goes on, but the stop sequence must
// run on one thread alone, from inside a system service, as on MS-DOS. So the handler
// records the request and cancels the call that the program's thread blocks in, again
// every few milliseconds until the request is taken (the thread may have been just about
// to block); every service of the files begins by taking a pending request, and so does
// a call that comes back cancelled (windows_events::take_interrupt_request), and then runs
// stop(255) itself. A cancelled write delivers
// nothing, and the layer keeps the block's count until the write returns, so the stop
// writes the block once. The handler then returns, and a further Ctrl-C or Ctrl-Break,
// during the stop sequence's console write-out, is taken in the same way and starts the
// sequence anew; one that comes once the catches are undone is ignored.
//
// Some calls cannot be cancelled (under Wine: a read or an open of a FIFO, a write to a
// full pipe). A read or an open that has waited a tenth of a second, and still waits a
// tenth of a second after the request, is given up: the program's thread is frozen
// there, and the handler's thread becomes the program's thread and runs stop(255). A
// thread that has waited so long sits in the system's wait, not in the part of the call
// that takes the system's locks (the heap's, the loader's), which the stop would wait
// for; and a read's bytes or an open's handle left behind change nothing. A write is
// never given up, since its bytes may be on their way: the request waits until the write
// returns, and the block goes out once. While the handler's thread runs the stop, later
// events wait behind it.
SRWLOCK interrupt_lock = SRWLOCK_INIT;
bool interrupt_requested = false;  // under interrupt_lock
bool catches_undone = false;       // under interrupt_lock
bool taken_over = false;           // under interrupt_lock: the handler's thread runs the stop
// What the program's thread blocks in (a BlockingCall), under interrupt_lock.
CallKind program_call = CallKind::none;
LONGLONG program_call_began = 0;  // under interrupt_lock, in milliseconds
HANDLE program_thread = nullptr;   // a real handle, so that another thread can use it
HANDLE handler_thread = nullptr;   // under interrupt_lock: the thread of the latest event
bool interrupt_was_ignored = false;
// The wakes come every 2 ms or every tick of the system's clock (15.6 ms by default),
// whichever is longer, so the take-over is timed by the performance counter, which Wine
// keeps moving also where its tick count stands still.
constexpr DWORD wake_interval_ms = 2;
constexpr LONGLONG take_over_after_ms = 100;

LONGLONG milliseconds_now() {
    LARGE_INTEGER count;
    LARGE_INTEGER frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    // The counter runs at a megahertz or more on every system since Windows XP.
    const LONGLONG per_millisecond = frequency.QuadPart >= 1000 ? frequency.QuadPart / 1000 : 1;
    return count.QuadPart / per_millisecond;
}

bool take_interrupt() {
    AcquireSRWLockExclusive(&interrupt_lock);
    const bool requested = interrupt_requested;
    interrupt_requested = false;
    ReleaseSRWLockExclusive(&interrupt_lock);
    return requested;
}


// Freezes the program's thread; returns once it has really stopped. It never runs again.
bool frozen() {
    if (SuspendThread(program_thread) == static_cast<DWORD>(-1)) return false;
    CONTEXT context;
    context.ContextFlags = CONTEXT_CONTROL;
    GetThreadContext(program_thread, &context);
    return true;
}

HANDLE current_thread() {
    HANDLE thread = nullptr;
    HANDLE process = GetCurrentProcess();
    DuplicateHandle(process, GetCurrentThread(), process, &thread, 0, FALSE, DUPLICATE_SAME_ACCESS);
    return thread;
}

// The calling thread becomes the program's thread: at start-up, and when the handler's
// thread takes over from one that is frozen in its call.
void become_program_thread() { program_thread = current_thread(); }

// Cancels under the lock, so that no cancel can follow the taking and hit a call of the
// stop sequence. Closing the window, logging off and shutting down go on to the system's
// own handling, which ends the process at once, without the stop sequence.
BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    AcquireSRWLockExclusive(&interrupt_lock);
    const bool caught = !catches_undone;
    interrupt_requested = interrupt_requested || caught;
    ReleaseSRWLockExclusive(&interrupt_lock);
    // Past the catches the program is ending with the status of its stop, and the event is
    // ignored: the system's own handling would end it meanwhile with a status of its own
    // (0 under Wine, which a finished run gives too).
    if (!caught) return TRUE;
    // The handle of an earlier event's thread stays open: undo_catches may be waiting on it.
    HANDLE this_thread = current_thread();
    AcquireSRWLockExclusive(&interrupt_lock);
    handler_thread = this_thread;
    ReleaseSRWLockExclusive(&interrupt_lock);
    const LONGLONG requested_at = milliseconds_now();
    for (;;) {
        AcquireSRWLockExclusive(&interrupt_lock);
        const bool waiting = interrupt_requested;
        const LONGLONG now = milliseconds_now();
        const bool taking_over = waiting && program_call == CallKind::read_or_open &&
                                 now - requested_at >= take_over_after_ms &&
                                 now - program_call_began >= take_over_after_ms && frozen();
        if (taking_over) {
            interrupt_requested = false;
            taken_over = true;
            become_program_thread();
        } else if (waiting) {
            CancelSynchronousIo(program_thread);
        }
        ReleaseSRWLockExclusive(&interrupt_lock);
        if (taking_over) layer_events.keyboard_interrupt();
        if (!waiting) return TRUE;
        Sleep(wake_interval_ms);
    }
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

// Windows keeps whether the process ignores Ctrl-C in bit 0 of the console flags of its
// process parameters, which SetConsoleCtrlHandler(NULL, ...) sets and clears and no
// documented call reads.
bool interrupt_ignored_now() {
    // The thread's block is read at a fixed offset of its segment register, which g++ takes
    // for an access past an array of no elements.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
    const PRTL_USER_PROCESS_PARAMETERS parameters = NtCurrentTeb()->ProcessEnvironmentBlock->ProcessParameters;
#pragma GCC diagnostic pop
    ULONG console_flags = 0;
    __builtin_memcpy(&console_flags, &parameters->Reserved2[1], sizeof console_flags);
    return (console_flags & 1) != 0;
}

}  // namespace

void windows_events::take_interrupt_request() {
    if (take_interrupt()) layer_events.keyboard_interrupt();
}

windows_events::BlockingCall::BlockingCall(CallKind kind) {
    const LONGLONG now = milliseconds_now();
    AcquireSRWLockExclusive(&interrupt_lock);
    program_call = kind;
    program_call_began = now;
    ReleaseSRWLockExclusive(&interrupt_lock);
}

windows_events::BlockingCall::~BlockingCall() {
    AcquireSRWLockExclusive(&interrupt_lock);
    program_call = CallKind::none;
    ReleaseSRWLockExclusive(&interrupt_lock);
}

void install_catches(const CaughtEvents& events) {
    layer_events = events;
    // A hardware error fails the service at once with its number, never with a dialog box
    // that asks the user whether to retry.
    previous_error_mode = GetErrorMode();
    SetErrorMode(previous_error_mode | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    fault_handler = AddVectoredExceptionHandler(1, on_exception);
    become_program_thread();
    // A program started in a process group of its own finds Ctrl-C ignored as a side
    // effect of the group (Ctrl-Break still reaches it), and nothing tells that apart from
    // a starter's choice, so Ctrl-C is caught however the program was started.
    interrupt_was_ignored = interrupt_ignored_now();
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

// A pending request is taken first, and the stop begins anew. A handler that has returned
// may still be ending its thread, and under Wine a process that ends meanwhile is now and
// then killed instead, without its exit status: the catches stay in force until that
// thread has ended, and a request meanwhile is taken as any other. The request is then
// looked at and the catches marked undone under one lock, so that none falls between the
// two. The handler stays registered, to ignore what comes later (see on_console_event);
// whether Ctrl-C was ignored when the program started is put back.
void undo_catches() {
    for (;;) {
        windows_events::take_interrupt_request();
        AcquireSRWLockExclusive(&interrupt_lock);
        HANDLE handler = taken_over ? nullptr : handler_thread;
        ReleaseSRWLockExclusive(&interrupt_lock);
        if (handler == nullptr || WaitForSingleObject(handler, wake_interval_ms) != WAIT_TIMEOUT) break;
    }
    AcquireSRWLockExclusive(&interrupt_lock);
    const bool requested = interrupt_requested;
    interrupt_requested = false;
    catches_undone = !requested;
    ReleaseSRWLockExclusive(&interrupt_lock);
    if (requested) layer_events.keyboard_interrupt();
    if (interrupt_was_ignored) SetConsoleCtrlHandler(nullptr, TRUE);
    if (fault_handler != nullptr) RemoveVectoredExceptionHandler(fault_handler);
    fault_handler = nullptr;
    SetErrorMode(previous_error_mode);
}

}  // namespace textio::sys
