// A test aid for the Windows build under Wine: what a test needs of another Windows
// process.
//   test_aid open-for-writing NAME
//     opens the existing file NAME for writing, sharing everything, and closes it again;
//     the exit status is 0 if that worked, otherwise the low 8 bits of the error.
//   test_aid add-attributes NAME LETTERS
//     gives the existing file NAME the attributes of the letters, h (hidden) and s
//     (system), beside those that it has; the exit status is 0 if it has them afterwards.
//   test_aid message-pipe SIZE INPUT PROGRAM WORD...
//     makes a named pipe of messages, starts PROGRAM with the words as its command tail,
//     each word PIPE replaced by the pipe's name, and once the program has opened the
//     pipe writes it the bytes of the file INPUT in messages of SIZE bytes; the exit
//     status is the program's, and the program has this process's standard handles.
//   test_aid console-event EVENT READY PROGRAM WORD...
//     starts PROGRAM with the words as its command tail and, once the file READY exists,
//     sends it the console's control event of this number as Windows does, by starting a
//     thread in it at the console's control routine; until the program ends, it looks
//     again and again whether the program's first thread is frozen. The exit status is
//     the program's, or frozen_status if that thread was ever seen frozen.
//   test_aid error-codes NUMBER...
//     writes for each of the system's error numbers a line "NUMBER CODE WRITE_CODE": the
//     layer's code of a failed call and of a failed write, as system_windows_codes.h maps
//     them; the exit status is 0.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "textio/system_windows_codes.h"

namespace {

constexpr DWORD failed_status = 125;
constexpr DWORD frozen_status = 124;
constexpr DWORD line_capacity = 32768;
constexpr DWORD input_capacity = 1 << 20;

char command_line[line_capacity];
char input[input_capacity];

DWORD open_for_writing(const char* name) {
    HANDLE file = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError() & 0xFF;
    CloseHandle(file);
    return 0;
}

DWORD add_attributes(const char* name, const char* letters) {
    DWORD wanted = 0;
    for (const char* letter = letters; *letter != 0; ++letter) {
        switch (*letter) {
            case 'h': wanted |= FILE_ATTRIBUTE_HIDDEN; break;
            case 's': wanted |= FILE_ATTRIBUTE_SYSTEM; break;
            default: return failed_status;
        }
    }
    const DWORD before = GetFileAttributesA(name);
    // The normal attribute stands only alone.
    const DWORD set = (before & ~FILE_ATTRIBUTE_NORMAL) | wanted;
    if (before == INVALID_FILE_ATTRIBUTES || !SetFileAttributesA(name, set)) return failed_status;
    const DWORD after = GetFileAttributesA(name);
    return after != INVALID_FILE_ATTRIBUTES && (after & wanted) == wanted ? 0 : failed_status;
}

bool append(DWORD& used, const char* text) {
    size_t length = strlen(text);
    if (used + length + 1 > line_capacity) return false;
    memcpy(command_line + used, text, length);
    used += static_cast<DWORD>(length);
    command_line[used] = 0;
    return true;
}

// Starts argv[first] with the later words as its command tail, each word PIPE replaced
// by pipe_name; the program has this process's standard handles.
bool start(int argc, char** argv, int first, const char* pipe_name, PROCESS_INFORMATION& started) {
    DWORD used = 0;
    if (!append(used, "\"") || !append(used, argv[first]) || !append(used, "\"")) return false;
    for (int i = first + 1; i < argc; ++i)
        if (!append(used, " ") || !append(used, strcmp(argv[i], "PIPE") == 0 ? pipe_name : argv[i])) return false;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    return CreateProcessA(argv[first], command_line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &started) != 0;
}

DWORD status_of(HANDLE process) {
    WaitForSingleObject(process, INFINITE);
    DWORD status = failed_status;
    GetExitCodeProcess(process, &status);
    return status;
}

DWORD read_input(const char* path) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    DWORD length = 0;
    if (!ReadFile(file, input, input_capacity, &length, nullptr)) length = 0;
    CloseHandle(file);
    return length;
}

// A pipe opened by name is read a byte stream at a time; the program's end is switched to
// reading messages, through a copy of its handle, before the first message goes out.
bool read_messages_whole(HANDLE program) {
    HANDLE self = GetCurrentProcess();
    for (uintptr_t value = 4; value < 4096; value += 4) {
        HANDLE copy = nullptr;
        if (!DuplicateHandle(program, reinterpret_cast<HANDLE>(value), self, &copy,
                             GENERIC_READ | FILE_WRITE_ATTRIBUTES, FALSE, 0))
            continue;
        ULONG flags = 0;
        DWORD mode = PIPE_READMODE_MESSAGE;
        bool client = GetFileType(copy) == FILE_TYPE_PIPE &&
                      GetNamedPipeInfo(copy, &flags, nullptr, nullptr, nullptr) &&
                      (flags & PIPE_SERVER_END) == 0;
        bool switched = client && SetNamedPipeHandleState(copy, &mode, nullptr, nullptr);
        CloseHandle(copy);
        if (switched) return true;
    }
    return false;
}

DWORD message_pipe(int argc, char** argv) {
    const DWORD size = static_cast<DWORD>(atoi(argv[2]));
    const DWORD length = read_input(argv[3]);
    if (size == 0) return failed_status;
    char name[64] = "\\\\.\\pipe\\textio-test-";
    _ultoa(GetCurrentProcessId(), name + strlen(name), 10);
    HANDLE pipe = CreateNamedPipeA(name, PIPE_ACCESS_OUTBOUND, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1,
                                   size, size, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return failed_status;

    PROCESS_INFORMATION started = {};
    if (!start(argc, argv, 4, name, started)) return failed_status;
    if (ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
        read_messages_whole(started.hProcess);
        for (DWORD at = 0; at < length; at += size) {
            DWORD piece = length - at < size ? length - at : size;
            DWORD written = 0;
            if (!WriteFile(pipe, input + at, piece, &written, nullptr)) break;
        }
        FlushFileBuffers(pipe);
    }
    CloseHandle(pipe);
    return status_of(started.hProcess);
}

// The console's control routine, which Windows starts a thread at, in the process, for
// each control event; the system's libraries lie at the same address in every process.
LPTHREAD_START_ROUTINE control_routine() {
    HMODULE library = GetModuleHandleA("kernelbase.dll");
    FARPROC routine = library == nullptr ? nullptr : GetProcAddress(library, "CtrlRoutine");
    LPTHREAD_START_ROUTINE start_routine = nullptr;
    memcpy(&start_routine, &routine, sizeof start_routine);
    return start_routine;
}

DWORD console_event(int argc, char** argv) {
    const DWORD event = static_cast<DWORD>(atoi(argv[2]));
    const LPTHREAD_START_ROUTINE routine = control_routine();
    PROCESS_INFORMATION started = {};
    if (routine == nullptr || !start(argc, argv, 4, "", started)) return failed_status;
    // The program makes the file; ten seconds at the most.
    for (int wait = 0; wait < 10000 && GetFileAttributesA(argv[3]) == INVALID_FILE_ATTRIBUTES; ++wait)
        if (WaitForSingleObject(started.hProcess, 1) != WAIT_TIMEOUT) break;
    HANDLE thread = CreateRemoteThread(started.hProcess, nullptr, 0, routine,
                                       reinterpret_cast<void*>(static_cast<uintptr_t>(event)), 0, nullptr);
    if (thread != nullptr) CloseHandle(thread);
    bool frozen = false;
    while (WaitForSingleObject(started.hProcess, 0) == WAIT_TIMEOUT) {
        const DWORD previous = SuspendThread(started.hThread);
        if (previous == static_cast<DWORD>(-1)) continue;
        frozen = frozen || previous > 0;
        ResumeThread(started.hThread);
    }
    const DWORD status = status_of(started.hProcess);
    return frozen ? frozen_status : status;
}

DWORD error_codes(int argc, char** argv) {
    for (int i = 2; i < argc; ++i) {
        const uint32_t number = static_cast<uint32_t>(strtoul(argv[i], nullptr, 10));
        printf("%lu %u %u\n", static_cast<unsigned long>(number), textio::sys::code_from_error(number),
               textio::sys::code_from_write_error(number));
    }
    return fflush(stdout) == 0 ? 0 : failed_status;
}

DWORD run(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], "open-for-writing") == 0) return open_for_writing(argv[2]);
    if (argc == 4 && strcmp(argv[1], "add-attributes") == 0) return add_attributes(argv[2], argv[3]);
    if (argc >= 5 && strcmp(argv[1], "message-pipe") == 0) return message_pipe(argc, argv);
    if (argc >= 5 && strcmp(argv[1], "console-event") == 0) return console_event(argc, argv);
    if (argc >= 2 && strcmp(argv[1], "error-codes") == 0) return error_codes(argc, argv);
    return failed_status;
}

}  // namespace

int main(int argc, char** argv) { ExitProcess(run(argc, argv)); }
