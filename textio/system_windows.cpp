// The system services on Windows (the console subsystem), through the Win32 API alone.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <winternl.h>

#include <stdint.h>
#ifdef TEXTIO_FAULTS
#include <errno.h>
#endif

// Test builds only: the hooks that make a chosen call fail (nothing in other builds).
#include "textio/fault_seam.h"
#include "textio/system.h"

namespace textio::sys {

namespace {

// The layer keeps 16-bit handles; each names a slot of this table. Slots 0 to 2 stand for
// the standard input, output and error handles, which belong to whoever started the
// program; the others hold the files that the program opened.
struct Slot {
    HANDLE handle;
    bool used;
    bool reading;   // opened by open_existing
    bool known;     // the identity below is valid
    DWORD volume;   // volume serial number
    DWORD index_high;
    DWORD index_low;
};
constexpr Handle standard_slots = 3;
constexpr Handle slot_count = 32;
Slot slots[slot_count];

char program_path_bytes[256];
uint32_t program_path_length = 0;
// A command line holds at most 32767 characters, each at most two bytes in an OEM code
// page.
char command_tail_bytes[65536];
uint32_t command_tail_length = 0;

CaughtEvents layer_events = {nullptr, nullptr};
UINT previous_error_mode = 0;
PVOID fault_handler = nullptr;

// A keyboard interrupt (Ctrl-C or Ctrl-Break). Windows runs the console control handler
// on a thread of its own while the program's thread goes on, but the stop sequence must
// run on one thread alone, from inside a system service, as on MS-DOS. So the handler
// records the request and cancels the call that the program's thread blocks in, again
// every few milliseconds until the request is taken (the thread may have been just about
// to block); every service below begins by taking a pending request, and so does a call
// that comes back cancelled, and then runs stop(255) itself. A cancelled write delivers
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
// What the program's thread blocks in, under interrupt_lock: a read or an open, which the
// stop may leave behind, or a write, which it may not.
enum class CallKind : uint8_t { none, read_or_open, write };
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

// Marks a call of the system that may block, for the whole of its scope.
struct BlockingCall {
    explicit BlockingCall(CallKind kind) {
        const LONGLONG now = milliseconds_now();
        AcquireSRWLockExclusive(&interrupt_lock);
        program_call = kind;
        program_call_began = now;
        ReleaseSRWLockExclusive(&interrupt_lock);
    }
    ~BlockingCall() {
        AcquireSRWLockExclusive(&interrupt_lock);
        program_call = CallKind::none;
        ReleaseSRWLockExclusive(&interrupt_lock);
    }
    BlockingCall(const BlockingCall&) = delete;
    BlockingCall& operator=(const BlockingCall&) = delete;
};

bool take_interrupt() {
    AcquireSRWLockExclusive(&interrupt_lock);
    const bool requested = interrupt_requested;
    interrupt_requested = false;
    ReleaseSRWLockExclusive(&interrupt_lock);
    return requested;
}

void honour_interrupt() {
    if (take_interrupt()) layer_events.keyboard_interrupt();
}

// A call that failed with this error; one that a pending interrupt cancelled ends here.
void honour_cancelled(DWORD error) {
    if (error == ERROR_OPERATION_ABORTED) honour_interrupt();
}

Outcome success(uint16_t value) { return Outcome{value, 0}; }
Outcome failure(uint16_t code) { return Outcome{0, code}; }

// The one mapping from the system's error numbers to the layer's codes. Windows kept the
// numbers of MS-DOS (2 file not found, 3 path not found, 4 no handle, 5 access denied),
// and its hardware errors 19 to 31 are the device failures 0 to 12; other numbers go
// through the rule that keeps them apart from the fixed codes.
uint16_t code_from_error(DWORD error) {
    switch (error) {
        case ERROR_BAD_PATHNAME:
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_DIRECTORY:
        case ERROR_CANT_RESOLVE_FILENAME: return code_path_not_found;
        case ERROR_IO_DEVICE: return code_general_failure;
        default: break;
    }
    if (error >= ERROR_WRITE_PROTECT && error <= ERROR_GEN_FAILURE)
        return static_cast<uint16_t>(code_device_failure + (error - ERROR_WRITE_PROTECT));
    return code_of_system_number(error);
}

uint16_t code_from_write_error(DWORD error) {
    if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) return code_disk_full;
    return code_from_error(error);
}

// The code of a failed call, unless a pending interrupt cancelled it: that ends the run.
uint16_t code_of_failure(DWORD error) {
    honour_cancelled(error);
    return code_from_error(error);
}

uint16_t code_of_write_failure(DWORD error) {
    honour_cancelled(error);
    return code_from_write_error(error);
}

// A service starts by honouring a pending interrupt, then asks the fault seam of the test
// build whether this call is to fail. A planned fault names an errno value, as on Linux,
// and stands for the Windows error of the same failure; short_write stays as it is.
int planned_fault(test_faults::Service service, int handle, uint32_t count, const char* name) {
    honour_interrupt();
    return test_faults::before_call(service, handle, count, name);
}

#ifdef TEXTIO_FAULTS
DWORD error_of_fault(int fault) {
    switch (fault) {
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case EACCES: return ERROR_ACCESS_DENIED;
        case EIO: return ERROR_GEN_FAILURE;
        case ENOSPC: return ERROR_DISK_FULL;
        default: return static_cast<DWORD>(fault);
    }
}
#else
constexpr DWORD error_of_fault(int fault) { return static_cast<DWORD>(fault); }
#endif

HANDLE system_handle(Handle handle) {
    switch (handle) {
        case 0: return GetStdHandle(STD_INPUT_HANDLE);
        case 1: return GetStdHandle(STD_OUTPUT_HANDLE);
        case 2: return GetStdHandle(STD_ERROR_HANDLE);
        default: break;
    }
    if (handle < slot_count && slots[handle].used) return slots[handle].handle;
    return INVALID_HANDLE_VALUE;
}

bool same_file(const Slot& slot, const BY_HANDLE_FILE_INFORMATION& info) {
    return slot.known && slot.volume == info.dwVolumeSerialNumber &&
           slot.index_high == info.nFileIndexHigh && slot.index_low == info.nFileIndexLow;
}

bool is_open_for_reading(const BY_HANDLE_FILE_INFORMATION& info) {
    for (Handle h = standard_slots; h < slot_count; ++h)
        if (slots[h].used && slots[h].reading && same_file(slots[h], info)) return true;
    return false;
}

// The calls that may wait for another process: a FIFO's open and every read and write.
HANDLE open_blocking(const char* name, DWORD access, DWORD sharing, DWORD disposition) {
    BlockingCall call(CallKind::read_or_open);
    return CreateFileA(name, access, sharing, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool read_blocking(HANDLE handle, uint8_t* into, uint16_t size, DWORD& count) {
    BlockingCall call(CallKind::read_or_open);
    return ReadFile(handle, into, size, &count, nullptr) != 0;
}

bool write_blocking(HANDLE handle, const uint8_t* from, uint16_t count, DWORD& written) {
    BlockingCall call(CallKind::write);
    return WriteFile(handle, from, count, &written, nullptr) != 0;
}

// Gives the opened handle a slot; with none free the file is closed again, as when the
// system has no handle left.
Outcome take_slot(HANDLE handle, bool reading) {
    for (Handle h = standard_slots; h < slot_count; ++h) {
        if (!slots[h].used) {
            slots[h] = Slot{handle, true, reading, false, 0, 0, 0};
            return success(h);
        }
    }
    CloseHandle(handle);
    return failure(code_no_handle);
}

Outcome close_and_fail(HANDLE handle, uint16_t code) {
    CloseHandle(handle);
    return failure(code);
}

// Whether the existing file of this name must not be emptied: a folder, a read-only file
// (which the system itself refuses, but Wine lets root empty), a file that the program is
// reading, or a file that cannot be looked at or whose identity cannot be learned, which
// might be one that it is reading. The query opens nothing for reading or writing, so it
// is not stopped by the program's own open files; and an input cannot be renamed or
// deleted while it is open, since no open here shares deletion.
bool must_keep(const char* name) {
    HANDLE query = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // A query that a pending interrupt cancelled ends the run, not with a refusal.
    if (query == INVALID_HANDLE_VALUE) {
        honour_cancelled(GetLastError());
        return true;
    }
    bool keep = false;
    BY_HANDLE_FILE_INFORMATION info;
    // A device or a pipe has no identity; emptying it is what writing to it means.
    if (GetFileType(query) != FILE_TYPE_DISK)
        keep = false;
    else if (!GetFileInformationByHandle(query, &info)) {
        const DWORD error = GetLastError();
        CloseHandle(query);
        honour_cancelled(error);
        return true;
    }
    else
        keep = (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0 ||
               is_open_for_reading(info);
    CloseHandle(query);
    return keep;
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

}  // namespace

// The arguments of the C start-up code are not used: it splits the command line with
// quoting rules of its own, while the words of the layer are split with none.
void note_command_line(int, char**) {
    // A program started without some of its standard handles gets the null device in their
    // place, so that its console text goes nowhere instead of failing, as on other systems.
    const DWORD standard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (DWORD which : standard) {
        HANDLE handle = GetStdHandle(which);
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) continue;
        HANDLE null_device = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, 0, nullptr);
        if (null_device != INVALID_HANDLE_VALUE) SetStdHandle(which, null_device);
    }

    // The words are taken in the console's code page, the OEM one, in which the programs'
    // own texts are written and in which a name is shown as it was typed; the file
    // functions take names in the same code page, so the name opens the file that it
    // names. A character that the code page lacks becomes "?" and names no file.
    SetFileApisToOEM();
    const wchar_t* line = GetCommandLineW();
    if (*line == L'"') {
        ++line;
        while (*line != 0 && *line != L'"') ++line;
        if (*line == L'"') ++line;
    } else {
        while (*line != 0 && *line != L' ' && *line != L'\t') ++line;
    }
    const int length = *line == 0 ? 0
                                  : WideCharToMultiByte(CP_OEMCP, 0, line, -1, command_tail_bytes,
                                                        sizeof command_tail_bytes, nullptr, nullptr);
    command_tail_length = length > 0 ? static_cast<uint32_t>(length - 1) : 0;

    DWORD path_length = GetModuleFileNameA(nullptr, program_path_bytes, sizeof program_path_bytes);
    program_path_length = path_length < 255 ? path_length : 255;
}

// The input shares reading only: nobody, this program included, may write it while it is
// read.
Outcome open_existing(const char* name) {
    if (int fault = planned_fault(test_faults::Service::open, -1, 0, name))
        return failure(code_from_error(error_of_fault(fault)));
    HANDLE handle = open_blocking(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE) return failure(code_of_failure(GetLastError()));
    BY_HANDLE_FILE_INFORMATION info;
    bool known = GetFileInformationByHandle(handle, &info) != 0;
    // An input without its identity could be emptied as an output: a cancelled query
    // ends the run here.
    if (!known) honour_cancelled(GetLastError());
    if (known && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return close_and_fail(handle, code_access_denied);
    Outcome opened = take_slot(handle, true);
    if (opened.error == 0 && known) {
        Slot& slot = slots[opened.value];
        slot.known = true;
        slot.volume = info.dwVolumeSerialNumber;
        slot.index_high = info.nFileIndexHigh;
        slot.index_low = info.nFileIndexLow;
    }
    return opened;
}

// A file made here is new, so it cannot be one that the program reads; an existing one
// is looked at before it is emptied.
Outcome create_or_empty(const char* name) {
    if (int fault = planned_fault(test_faults::Service::create, -1, 0, name))
        return failure(code_from_error(error_of_fault(fault)));
    const DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE handle = open_blocking(name, GENERIC_WRITE, sharing, CREATE_NEW);
    if (handle != INVALID_HANDLE_VALUE) return take_slot(handle, false);
    DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
        return failure(code_of_failure(error));
    if (must_keep(name)) return failure(code_access_denied);
    handle = open_blocking(name, GENERIC_WRITE, sharing, CREATE_ALWAYS);
    if (handle == INVALID_HANDLE_VALUE) return failure(code_of_failure(GetLastError()));
    return take_slot(handle, false);
}

Outcome read(Handle handle, uint8_t* into, uint16_t size) {
    if (int fault = planned_fault(test_faults::Service::read, handle, size, nullptr))
        return failure(code_from_error(error_of_fault(fault)));
    DWORD count = 0;
    if (read_blocking(system_handle(handle), into, size, count))
        return success(static_cast<uint16_t>(count));
    DWORD error = GetLastError();
    // A pipe whose writer has gone, and the end of a file read in this way, are the end
    // of the data; a message longer than the buffer comes in pieces, each a success.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return success(0);
    if (error == ERROR_MORE_DATA) return success(static_cast<uint16_t>(count));
    return failure(code_of_failure(error));
}

Outcome write(Handle handle, const uint8_t* from, uint16_t count) {
    if (int fault = planned_fault(test_faults::Service::write, handle, count, nullptr))
        return fault == test_faults::short_write ? success(0) : failure(code_from_write_error(error_of_fault(fault)));
    DWORD written = 0;
    if (!write_blocking(system_handle(handle), from, count, written))
        return failure(code_of_write_failure(GetLastError()));
    return success(static_cast<uint16_t>(written));
}

uint16_t close(Handle handle) {
    const int fault = planned_fault(test_faults::Service::close, handle, 0, nullptr);
    HANDLE target = system_handle(handle);
    // INVALID_HANDLE_VALUE is also the process's own handle, which CloseHandle accepts.
    if (target == INVALID_HANDLE_VALUE) return code_from_error(ERROR_INVALID_HANDLE);
    if (handle >= standard_slots) slots[handle].used = false;
    const bool closed = CloseHandle(target) != 0;
    if (fault != 0) return code_from_write_error(error_of_fault(fault));
    if (!closed) return code_of_write_failure(GetLastError());
    return 0;
}

bool is_character_device(Handle handle) {
    if (planned_fault(test_faults::Service::query, handle, 0, nullptr) != 0) return false;
    return GetFileType(system_handle(handle)) == FILE_TYPE_CHAR;
}

bool is_standard_handle(Handle handle) { return handle < standard_slots; }

uint16_t command_piece_count() { return 1; }

Bytes command_piece(uint16_t) {
    return Bytes{reinterpret_cast<const uint8_t*>(command_tail_bytes), command_tail_length};
}

Bytes program_path() {
    return Bytes{reinterpret_cast<const uint8_t*>(program_path_bytes), program_path_length};
}

void put_byte_unbuffered(uint8_t byte) {
    DWORD written;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), &byte, 1, &written, nullptr);
}

void end_process(uint8_t status) { ExitProcess(status); }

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
        honour_interrupt();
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

CodePlace place_of(const void* code_address) {
    uintptr_t relative = reinterpret_cast<uintptr_t>(code_address) -
                         reinterpret_cast<uintptr_t>(GetModuleHandleA(nullptr));
    return CodePlace{static_cast<uint16_t>(relative >> 16), static_cast<uint16_t>(relative)};
}

}  // namespace textio::sys
