// The system services on Windows (the console subsystem), through the Win32 API alone.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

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
const char* command_tail = "";
uint32_t command_tail_length = 0;

CaughtEvents layer_events = {nullptr, nullptr};
UINT previous_error_mode = 0;
PVOID fault_handler = nullptr;

// A keyboard interrupt. Windows runs the console control handler on a thread of its own
// while the program's thread goes on, but the stop sequence must run on one thread alone,
// from inside a system service, as on MS-DOS. So the handler only records the request and
// wakes the program's thread from whatever call it blocks in; every service below begins
// by taking a pending request, and so does a call that comes back cancelled, and then
// runs stop(255) itself. Taking the request clears it, so a second interrupt during the
// stop sequence's console write-out starts the sequence anew. Some blocked calls cannot
// be cancelled (under Wine, a read of a FIFO): a thread that stays in one freezes there,
// and the handler's thread takes over as the program's thread and runs stop(255).
SRWLOCK interrupt_lock = SRWLOCK_INIT;
bool interrupt_requested = false;  // under interrupt_lock
bool handler_parked = false;       // under interrupt_lock
bool catches_undone = false;       // under interrupt_lock
HANDLE program_thread = nullptr;   // a real handle, so that another thread can use it
volatile LONG program_in_call = 0;  // the program's thread is inside a call that may block
constexpr DWORD wake_interval_ms = 2;
constexpr int wakes_before_freezing = 50;  // a tenth of a second

// Marks a call of the system that may block, for the whole of its scope.
struct BlockingCall {
    BlockingCall() { InterlockedExchange(&program_in_call, 1); }
    ~BlockingCall() { InterlockedExchange(&program_in_call, 0); }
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
    BlockingCall call;
    return CreateFileA(name, access, sharing, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool read_blocking(HANDLE handle, uint8_t* into, uint16_t size, DWORD& count) {
    BlockingCall call;
    return ReadFile(handle, into, size, &count, nullptr) != 0;
}

bool write_blocking(HANDLE handle, const uint8_t* from, uint16_t count, DWORD& written) {
    BlockingCall call;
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
    if (query == INVALID_HANDLE_VALUE) return true;
    bool keep = false;
    BY_HANDLE_FILE_INFORMATION info;
    // A device or a pipe has no identity; emptying it is what writing to it means.
    if (GetFileType(query) != FILE_TYPE_DISK)
        keep = false;
    else if (!GetFileInformationByHandle(query, &info))
        keep = true;
    else
        keep = (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0 ||
               is_open_for_reading(info);
    CloseHandle(query);
    return keep;
}

// Freezes the program's thread and tells whether it sits inside a blocking call; if not,
// it goes on, to take the request at its next service.
bool frozen_in_call() {
    if (SuspendThread(program_thread) == static_cast<DWORD>(-1)) return false;
    CONTEXT context;
    context.ContextFlags = CONTEXT_CONTROL;
    // Returns once the thread has really stopped.
    GetThreadContext(program_thread, &context);
    if (program_in_call != 0) return true;
    ResumeThread(program_thread);
    return false;
}

// The calling thread becomes the program's thread: at start-up, and when the handler's
// thread takes over from a frozen one, which never runs again.
void become_program_thread() {
    HANDLE process = GetCurrentProcess();
    DuplicateHandle(process, GetCurrentThread(), process, &program_thread, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    program_in_call = 0;
}

// Cancels the blocking call of the program's thread, and again every few milliseconds
// until the request is taken: the thread may have been just about to block. Under the
// lock, so that no cancel can follow the taking and hit a call of the stop sequence.
// The handler then parks for good: one that returns, or unregisters itself, lets the
// system end the process beside the stop sequence.
BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    AcquireSRWLockExclusive(&interrupt_lock);
    const bool caught = !catches_undone;
    interrupt_requested = caught;
    handler_parked = handler_parked || caught;
    ReleaseSRWLockExclusive(&interrupt_lock);
    // Past the catches the event goes on to the handling that it had before.
    if (!caught) return FALSE;
    for (int wakes = 0;; ++wakes) {
        AcquireSRWLockExclusive(&interrupt_lock);
        const bool waiting = interrupt_requested;
        const bool taking_over = waiting && wakes >= wakes_before_freezing && frozen_in_call();
        if (taking_over) {
            interrupt_requested = false;
            become_program_thread();
        } else if (waiting) {
            CancelSynchronousIo(program_thread);
        }
        ReleaseSRWLockExclusive(&interrupt_lock);
        if (taking_over) layer_events.keyboard_interrupt();
        if (!waiting) break;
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

    const char* line = GetCommandLineA();
    if (*line == '"') {
        ++line;
        while (*line != 0 && *line != '"') ++line;
        if (*line == '"') ++line;
    } else {
        while (*line != 0 && *line != ' ' && *line != '\t') ++line;
    }
    command_tail = line;
    command_tail_length = 0;
    while (line[command_tail_length] != 0) ++command_tail_length;

    DWORD length = GetModuleFileNameA(nullptr, program_path_bytes, sizeof program_path_bytes);
    program_path_length = length < 255 ? length : 255;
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
    return Bytes{reinterpret_cast<const uint8_t*>(command_tail), command_tail_length};
}

Bytes program_path() {
    return Bytes{reinterpret_cast<const uint8_t*>(program_path_bytes), program_path_length};
}

void put_byte_unbuffered(uint8_t byte) {
    DWORD written;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), &byte, 1, &written, nullptr);
}

void end_process(uint8_t status) { ExitProcess(status); }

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
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

// An interrupt that came while the catches were in force is honoured first. A handler
// that has parked holds the system's lock on the list of handlers, which unregistering
// would wait for (under Wine), so the handler then stays registered: later events wait
// behind the parked one until the process ends.
void undo_catches() {
    honour_interrupt();
    AcquireSRWLockExclusive(&interrupt_lock);
    catches_undone = true;
    const bool keep_handler = handler_parked;
    ReleaseSRWLockExclusive(&interrupt_lock);
    if (!keep_handler) SetConsoleCtrlHandler(on_console_event, FALSE);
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
