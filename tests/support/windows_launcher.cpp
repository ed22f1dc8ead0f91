// A test helper for the Windows build under Wine: starts a program with a command line
// given byte for byte, in the console's (OEM) code page, as a user types it there.
//   test_launcher PROGRAM TAIL
// PROGRAM is the program's path and TAIL the bytes after its name, each as hexadecimal
// digits behind an "x"; or TAIL is UTF-8 text behind a "u", in the same digits, typed as
// the characters that it encodes, also those that the console's code page lacks, and a
// surrogate's three bytes (ED A0 80 to ED BF BF) as that UTF-16 unit alone. The
// program gets the command line "PROGRAM" TAIL (the name in quotes, one space, the tail)
// and this process's standard handles, and its exit status becomes this one's.
//
// Wine builds the command line of a program started from Linux out of the arguments, in
// quotes where they hold a space or a tab, and passes only ASCII unchanged; a program
// whose words are split with no quoting must be started this way to see what was typed.
#include <windows.h>

namespace {

constexpr DWORD failed_status = 125;
constexpr DWORD line_capacity = 32768;

char program[MAX_PATH + 1];
char command_line[line_capacity];
wchar_t wide_command_line[line_capacity];

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes the word at text (its form, "x" or "u", and pairs of hex digits) into out, at
// most capacity bytes; returns where the word ends, or nullptr if it is no such word.
const char* decode_word(const char* text, char* out, DWORD capacity, DWORD& length, char& form) {
    while (*text == ' ' || *text == '\t') ++text;
    form = *text++;
    if (form != 'x' && form != 'u') return nullptr;
    length = 0;
    for (;;) {
        int high = digit_value(text[0]);
        if (high < 0) break;
        int low = digit_value(text[1]);
        if (low < 0 || length >= capacity) return nullptr;
        out[length++] = static_cast<char>(high * 16 + low);
        text += 2;
    }
    return text;
}

// Decodes UTF-8 into UTF-16 units, with a surrogate's three bytes as that unit alone;
// false for bytes that are no such text, or units beyond the capacity.
bool decode_text(const char* text, wchar_t* out, DWORD capacity) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    DWORD used = 0;
    while (*bytes != 0) {
        const unsigned lead = *bytes++;
        const int following = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
        if (following < 0 || lead > 0xF4) return false;
        unsigned long point = following == 0 ? lead : lead & (0x3F >> following);
        for (int i = 0; i < following; ++i) {
            if ((*bytes & 0xC0) != 0x80) return false;
            point = point << 6 | (*bytes++ & 0x3F);
        }
        if (used + 2 >= capacity) return false;
        if (point >= 0x10000) {
            point -= 0x10000;
            out[used++] = static_cast<wchar_t>(0xD800 + (point >> 10));
            out[used++] = static_cast<wchar_t>(0xDC00 + (point & 0x3FF));
        } else {
            out[used++] = static_cast<wchar_t>(point);
        }
    }
    out[used] = 0;
    return true;
}

// The command line after this program's own name, which may be quoted.
const char* own_arguments() {
    const char* line = GetCommandLineA();
    if (*line == '"') {
        ++line;
        while (*line != 0 && *line != '"') ++line;
        if (*line == '"') ++line;
    } else {
        while (*line != 0 && *line != ' ' && *line != '\t') ++line;
    }
    return line;
}

HANDLE inheritable(DWORD which) {
    HANDLE copy = nullptr;
    HANDLE self = GetCurrentProcess();
    if (!DuplicateHandle(self, GetStdHandle(which), self, &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return nullptr;
    return copy;
}

DWORD launch() {
    DWORD program_length = 0;
    char form = 0;
    const char* rest = decode_word(own_arguments(), program, MAX_PATH, program_length, form);
    if (rest == nullptr || form != 'x') return failed_status;
    program[program_length] = 0;

    DWORD used = 0;
    command_line[used++] = '"';
    for (DWORD i = 0; i < program_length; ++i) command_line[used++] = program[i];
    command_line[used++] = '"';
    command_line[used++] = ' ';
    DWORD tail_length = 0;
    if (decode_word(rest, command_line + used, line_capacity - used - 1, tail_length, form) == nullptr)
        return failed_status;
    command_line[used + tail_length] = 0;

    // The whole line, the program's path with it, in the tail's form.
    if (form == 'u' ? !decode_text(command_line, wide_command_line, line_capacity)
                    : MultiByteToWideChar(CP_OEMCP, 0, command_line, -1, wide_command_line, line_capacity) == 0)
        return failed_status;

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inheritable(STD_INPUT_HANDLE);
    startup.hStdOutput = inheritable(STD_OUTPUT_HANDLE);
    startup.hStdError = inheritable(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started = {};
    if (!CreateProcessW(nullptr, wide_command_line, nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &started))
        return failed_status;
    WaitForSingleObject(started.hProcess, INFINITE);
    DWORD status = failed_status;
    GetExitCodeProcess(started.hProcess, &status);
    return status;
}

}  // namespace

int main() { ExitProcess(launch()); }
