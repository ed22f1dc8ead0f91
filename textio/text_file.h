// Text files read and written line by line through a 128-byte buffer in the file
// variable, with one pending error code for the whole layer. Bytes pass unchanged; only
// CR, LF and Ctrl-Z mean something on input, and output adds nothing but CR LF and the
// spaces that a field width asks for.
#pragma once

#include <stdint.h>

#include "textio/bounded_string.h"
#include "textio/codes.h"
#include "textio/text_format.h"

namespace textio {

constexpr uint16_t mode_closed = 0xD7B0;
constexpr uint16_t mode_input = 0xD7B1;
constexpr uint16_t mode_output = 0xD7B2;

// A file variable. It starts unbound (all zero); assign_name makes it closed.
struct TextFile {
    uint16_t handle;
    uint16_t mode;
    uint16_t buffer_pos;  // input: next unread byte; output: bytes waiting
    uint16_t buffer_end;  // input: valid bytes in buffer
    bool device_output;   // output to a character device: written out per statement
    bool name_too_long;   // the bound name did not fit, so no open may use it
    char name[name_capacity];
    // At the start of a cache line, so that the system's copy of a block touches two
    // lines, not three.
    alignas(64) uint8_t buffer[buffer_capacity + buffer_slack];
};

// The pending error code: 0 when none is pending.
extern uint16_t io_code;

// Standard input and standard output, opened by start_up.
extern TextFile console_input;
extern TextFile console_output;

// Binds the name (the empty name: the standard stream) and makes the file closed. Makes
// no system call and leaves io_code alone. A name over 79 bytes is kept cut to 79 bytes,
// but marked so that opening it fails with code 3 instead of reaching another file.
void assign_name(TextFile& file, const BoundedString& name);

// Open the bound file for reading lines, or create or empty it for writing. Tried also
// while a code is pending; a file still open under the variable is closed first. On
// failure the file is closed and io_code holds the code (102 if never bound).
void open_input(TextFile& file);
void open_output(TextFile& file);

// Reads one line into destination, keeping at most capacity bytes (at most 255), and
// moves past the rest of the line and its line end. Gives the empty string and takes no
// byte at the end of the input or while a code is pending; 104 if not open for input.
void read_line(TextFile& file, BoundedString& destination,
               uint16_t capacity = max_string_length);

// Appends the string, preceded by spaces up to the width. Writes nothing while a code is
// pending; 105 if not open for output. A failed write-out leaves its code pending.
inline void write_text(TextFile& file, const BoundedString& text, int16_t width = 0);

// Appends CR LF, then does what finish_write does.
inline void end_line(TextFile& file);

// Ends a write statement: a device gets the buffered bytes now. Does nothing while a code
// is pending.
void finish_write(TextFile& file);

// Whether the next input byte is Ctrl-Z or the data has ended; may refill the buffer but
// takes no byte. False while a code is pending; false and 104 if not open for input.
inline bool at_end(TextFile& file);

// Writes out what is buffered for output, closes the handle (never a standard one) and
// makes the file closed, also on failure. 103 if the file was not open. A failure
// replaces a pending code.
void close_file(TextFile& file);

// Returns the pending code and clears it; check_io (stop.h) ends the run on it instead.
uint16_t io_result();

// What most calls of write_text, end_line and at_end do is done inline, in the caller's
// own code: a string that fits in the buffer, a line end that leaves room, an input byte
// that is buffered; a string that fills the buffer goes straight to the copy across the
// block's end. Everything else goes to the general code (text_file.cpp), which does the
// same for these cases too. A build for size (the MS-DOS one) always calls it.
namespace general {
void write_text(TextFile& file, const BoundedString& text, int16_t width);
void put_bytes_across_blocks(TextFile& file, const BoundedString& text);
void end_line(TextFile& file);
bool at_end(TextFile& file);
}  // namespace general

#if defined(__OPTIMIZE_SIZE__)
constexpr bool inline_paths = false;
#else
constexpr bool inline_paths = true;
#endif

// Moves whole 32-byte pieces, the last of which may run past count: into a buffer's
// slack, and out of a string past its length but inside it.
inline void copy_pieces(uint8_t* to, const uint8_t* from, unsigned count) {
    for (unsigned i = 0; i < count; i += 32) __builtin_memcpy(to + i, from + i, 32);
}

// The string's bytes go 32 at a time, into the buffer's slack past the end of the copy:
// a string that fits is at most buffer_capacity - 1 bytes, and a string has room for
// max_string_length, so the last 32 read stay inside it too.
static_assert(buffer_capacity - 1 + 31 < max_string_length, "a string's last 32 bytes lie inside it");
static_assert(buffer_slack >= 31, "a copy of 32 bytes from the last one of a block fits");

__attribute__((always_inline)) inline void write_text(TextFile& file, const BoundedString& text, int16_t width) {
    const unsigned at = file.buffer_pos;
    const unsigned count = text.length;
    if (inline_paths && io_code == 0 && file.mode == mode_output && width <= static_cast<int16_t>(count)) {
        if (count >= buffer_capacity - at) {
            general::put_bytes_across_blocks(file, text);
            return;
        }
        copy_pieces(file.buffer + at, text.bytes, count);
        file.buffer_pos = static_cast<uint16_t>(at + count);
        return;
    }
    general::write_text(file, text, width);
}

__attribute__((always_inline)) inline void end_line(TextFile& file) {
    const unsigned at = file.buffer_pos;
    if (inline_paths && io_code == 0 && file.mode == mode_output && !file.device_output &&
        at + 2 < buffer_capacity) {
        file.buffer[at] = byte_cr;
        file.buffer[at + 1] = byte_lf;
        file.buffer_pos = static_cast<uint16_t>(at + 2);
        return;
    }
    general::end_line(file);
}

__attribute__((always_inline)) inline bool at_end(TextFile& file) {
    const unsigned at = file.buffer_pos;
    if (inline_paths && io_code == 0 && file.mode == mode_input && at < file.buffer_end)
        return file.buffer[at] == byte_ctrl_z;
    return general::at_end(file);
}

}  // namespace textio
