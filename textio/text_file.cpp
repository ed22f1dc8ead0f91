#include "textio/text_file.h"

#include "textio/line_scan.h"
#include "textio/system.h"

namespace textio {

constinit uint16_t io_code = 0;
constinit TextFile console_input = {};
constinit TextFile console_output = {};

namespace {

bool is_open(const TextFile& file) {
    return file.mode == mode_input || file.mode == mode_output;
}

// Hands the waiting bytes to the system; the buffer is empty afterwards either way.
// Only a disk file treats a short count as a failure: a device may take less. The count
// stays until the write returns: a stop that begins inside the write (a keyboard
// interrupt) then still writes the block out, and a write of one block is all or nothing.
__attribute__((always_inline)) inline void write_out_nonempty_buffer(TextFile& file) {
    const uint16_t handed = file.buffer_pos;
    sys::Outcome written = sys::write(file.handle, file.buffer, handed);
    file.buffer_pos = 0;
    if (written.error != 0)
        io_code = written.error;
    else if (!file.device_output && written.value < handed)
        io_code = code_disk_full;
}

// An empty buffer makes no call: a write of no bytes changes nothing on a file or device
// (on MS-DOS it would even cut the file there).
void write_out_buffer(TextFile& file) {
    if (file.buffer_pos != 0) write_out_nonempty_buffer(file);
}

// A build for size (the MS-DOS one) leaves out the shortcuts that only save time: the
// general path that follows each of them does the same.
#if defined(__OPTIMIZE_SIZE__)
constexpr bool shortcuts = false;
#else
constexpr bool shortcuts = true;
#endif

// The next input byte, not taken. The end of the data and a failed read both look like
// a Ctrl-Z, so every reader stops there.
inline void refill(TextFile& file) {
    sys::Outcome got = sys::read(file.handle, file.buffer, buffer_capacity);
    file.buffer_pos = 0;
    file.buffer_end = got.error == 0 ? got.value : 0;
    if (got.error != 0) io_code = got.error;
}

uint8_t next_byte(TextFile& file) {
    if (file.buffer_pos >= file.buffer_end) refill(file);
    return file.buffer_pos < file.buffer_end ? file.buffer[file.buffer_pos] : byte_ctrl_z;
}

void take_byte(TextFile& file) { ++file.buffer_pos; }

using line_scan::copy_bytes;

// Where the run of buffered bytes from buffer_pos that are neither CR nor Ctrl-Z ends,
// looking at no more than limit bytes. Lines move a run at a time, not a byte at a time.
uint16_t end_of_run(const TextFile& file, uint16_t limit) {
    const uint16_t at = file.buffer_pos;
    const uint16_t last = limit < file.buffer_end - at ? static_cast<uint16_t>(at + limit) : file.buffer_end;
    return line_scan::find_end(file.buffer, at, last);
}

// Moves past what is left of the line and its line end, but never past a Ctrl-Z.
__attribute__((noinline)) void skip_rest_of_line_general(TextFile& file) {
    while (io_code == 0) {
        uint8_t byte = next_byte(file);
        if (byte == byte_ctrl_z) return;
        if (byte == byte_cr) {
            take_byte(file);
            if (next_byte(file) == byte_lf) take_byte(file);
            return;
        }
        file.buffer_pos = end_of_run(file, buffer_capacity);
    }
}

// Mostly the line end and the byte after it are both in the buffer.
inline void skip_rest_of_line(TextFile& file) {
    const unsigned at = file.buffer_pos;
    if (shortcuts && at + 1 < file.buffer_end && file.buffer[at] == byte_cr)
        file.buffer_pos = static_cast<uint16_t>(at + (file.buffer[at + 1] == byte_lf ? 2 : 1));
    else
        skip_rest_of_line_general(file);
}

bool ready_for_output(const TextFile& file) {
    if (io_code != 0) return false;
    if (file.mode != mode_output) {
        io_code = code_not_output;
        return false;
    }
    return true;
}

// A failed write-out leaves its code pending but the statement goes on filling.
void put_byte(TextFile& file, uint8_t byte) {
    file.buffer[file.buffer_pos++] = byte;
    if (file.buffer_pos >= buffer_capacity) write_out_buffer(file);
}

// The string's bytes from buffer_pos on, when they fill the buffer: written out each time
// it is full. Kept apart from the bytes that fit, which most statements append. Mostly
// they cross one block's end: then one copy fills the block and one begins the next, each
// in whole pieces while the string's last piece stays inside it.
}  // namespace

static_assert(buffer_slack >= 31 && buffer_capacity + 31 <= max_string_length,
              "the pieces that fill a block stay inside the string and the buffer's slack");

namespace {

__attribute__((noinline)) void put_bytes_by_blocks(TextFile& file, const uint8_t* bytes, uint16_t count) {
    while (count > 0) {
        const uint16_t space = static_cast<uint16_t>(buffer_capacity - file.buffer_pos);
        const uint16_t taken = count < space ? count : space;
        copy_bytes(file.buffer + file.buffer_pos, bytes, taken);
        file.buffer_pos = static_cast<uint16_t>(file.buffer_pos + taken);
        bytes += taken;
        count = static_cast<uint16_t>(count - taken);
        if (file.buffer_pos >= buffer_capacity) write_out_buffer(file);
    }
}

}  // namespace

void general::put_bytes_across_blocks(TextFile& file, const BoundedString& text) {
    const unsigned count = text.length;
    const unsigned room = buffer_capacity - file.buffer_pos;
    if (shortcuts && count >= room && count - room < buffer_capacity && count + 31 <= max_string_length) {
        copy_pieces(file.buffer + file.buffer_pos, text.bytes, room);
        file.buffer_pos = buffer_capacity;
        write_out_nonempty_buffer(file);
        copy_pieces(file.buffer, text.bytes + room, count - room);
        file.buffer_pos = static_cast<uint16_t>(count - room);
        return;
    }
    put_bytes_by_blocks(file, text.bytes, static_cast<uint16_t>(count));
}

namespace {

void put_bytes(TextFile& file, const BoundedString& text) {
    const uint16_t count = text.length;
    if (shortcuts && count < buffer_capacity - file.buffer_pos) {
        copy_bytes(file.buffer + file.buffer_pos, text.bytes, count);
        file.buffer_pos = static_cast<uint16_t>(file.buffer_pos + count);
    } else {
        general::put_bytes_across_blocks(file, text);
    }
}

__attribute__((noinline)) void put_line_end_across_blocks(TextFile& file) {
    put_byte(file, byte_cr);
    put_byte(file, byte_lf);
}

__attribute__((noinline)) void put_spaces(TextFile& file, int32_t count) {
    for (; count > 0; --count) put_byte(file, ' ');
}

// The rest of a line, after the length bytes that destination already holds, with
// buffer_pos past them. A run that stops short of the buffered bytes' end stopped at the
// line end or at the capacity; one that reaches it goes on after the next refill.
template <class LineScan>
__attribute__((always_inline)) inline void read_rest_of_line_with(TextFile& file, BoundedString& destination,
                                                                  unsigned length, uint16_t capacity) {
    while (length < capacity && next_byte(file) != byte_ctrl_z) {
        const uint16_t at = file.buffer_pos;
        const unsigned left = capacity - length;
        const uint16_t last = left < static_cast<unsigned>(file.buffer_end - at) ? static_cast<uint16_t>(at + left)
                                                                                 : file.buffer_end;
        const uint16_t end = LineScan::copy_to_end(file.buffer, at, last, destination.bytes + length,
                                                   max_string_length - length);
        length += static_cast<unsigned>(end - at);
        file.buffer_pos = end;
        if (end < file.buffer_end) break;
    }
    destination.length = static_cast<uint8_t>(length);
    skip_rest_of_line(file);
}

// What read_line does beyond its first run, from the length bytes that the first run
// took (none if it did not run): a pending code, a file not open for input, an empty
// buffer, a line that goes on past the buffered bytes or that the capacity cuts.
template <class LineScan>
__attribute__((always_inline)) inline void read_line_general(TextFile& file, BoundedString& destination,
                                                             unsigned length, uint16_t capacity) {
    destination.length = 0;
    if (io_code == 0 && file.mode != mode_input) io_code = code_not_input;
    if (io_code != 0) return;
    if (capacity > max_string_length) capacity = max_string_length;
    read_rest_of_line_with<LineScan>(file, destination, length, capacity);
}

using ReadLineGeneral = void (*)(TextFile&, BoundedString&, unsigned, uint16_t);

// The scan is the template's argument, so that a processor's own scan can take the whole
// of it into code made for that processor. Mostly the line ends in the buffered bytes,
// or in those of the next block: then whole vectors go from the buffer into the string
// (the buffered bytes are at most buffer_capacity, and the string has room for them and
// a vector more), and the usual CR LF is skipped here. Everything else goes on in the
// general code, from the same state as if it had run from the start.
static_assert(buffer_capacity + 31 <= max_string_length, "the first run's vectors fit in the string");

// A line end at end, with a byte after it in the buffer: the line is done.
__attribute__((always_inline)) inline bool ended_within(TextFile& file, BoundedString& destination, unsigned end,
                                                       unsigned length) {
    if (end + 1 >= file.buffer_end) return false;
    destination.length = static_cast<uint8_t>(length);
    file.buffer_pos = static_cast<uint16_t>(file.buffer[end] != byte_cr ? end
                                                                          : end + (file.buffer[end + 1] == byte_lf ? 2 : 1));
    return true;
}

template <class LineScan>
__attribute__((always_inline)) inline void read_line_with(TextFile& file, BoundedString& destination,
                                                          uint16_t capacity, ReadLineGeneral general) {
    const unsigned start = file.buffer_pos;
    const unsigned buffered = file.buffer_end;
    unsigned length = 0;
    if (shortcuts && io_code == 0 && file.mode == mode_input && start < buffered && buffered - start <= capacity) {
        const unsigned end = LineScan::first_run(file.buffer, start, buffered, destination.bytes);
        length = end - start;
        if (ended_within(file, destination, end, length)) return;
        file.buffer_pos = static_cast<uint16_t>(end);
        // The line goes on in the next block, which the string and the capacity have room for.
        if (end == buffered && length + buffer_capacity + 31 <= max_string_length &&
            length + buffer_capacity <= capacity) {
            refill(file);
            if (file.buffer_end == 0) {
                destination.length = static_cast<uint8_t>(length);
                skip_rest_of_line(file);
                return;
            }
            const unsigned next_end = LineScan::first_run(file.buffer, 0, file.buffer_end, destination.bytes + length);
            length += next_end;
            if (ended_within(file, destination, next_end, length)) return;
            file.buffer_pos = static_cast<uint16_t>(next_end);
        }
    }
    general(file, destination, length, capacity);
}

struct Scan {
    static uint16_t copy_to_end(const uint8_t* buffer, uint16_t at, uint16_t last, uint8_t* to, unsigned room) {
        return line_scan::copy_to_end(buffer, at, last, to, room);
    }
    static unsigned first_run(const uint8_t* buffer, unsigned start, unsigned last, uint8_t* to) {
        return line_scan::first_run(buffer, start, last, to);
    }
};

__attribute__((noinline)) void read_line_narrow_general(TextFile& file, BoundedString& destination, unsigned length,
                                                        uint16_t capacity) {
    read_line_general<Scan>(file, destination, length, capacity);
}

#if defined(__SSE2__)
// Whether read_line takes the AVX2 scan: asked at each open for input, the first of which
// the start makes.
constinit bool wide_scan = false;

struct WideScan {
    __attribute__((target("avx2"))) static uint16_t copy_to_end(const uint8_t* buffer, uint16_t at, uint16_t last,
                                                                uint8_t* to, unsigned room) {
        return line_scan::avx2::copy_to_end(buffer, at, last, to, room);
    }
    __attribute__((target("avx2"))) static unsigned first_run(const uint8_t* buffer, unsigned start, unsigned last,
                                                              uint8_t* to) {
        return line_scan::avx2::first_run(buffer, start, last, to);
    }
};

__attribute__((target("avx2"), noinline)) void read_line_wide_general(TextFile& file, BoundedString& destination,
                                                                      unsigned length, uint16_t capacity) {
    read_line_general<WideScan>(file, destination, length, capacity);
}

// Both kept out of line, so that read_line only chooses between them.
__attribute__((target("avx2"), noinline)) void read_line_wide(TextFile& file, BoundedString& destination,
                                                              uint16_t capacity) {
    read_line_with<WideScan>(file, destination, capacity, read_line_wide_general);
}

__attribute__((noinline)) void read_line_narrow(TextFile& file, BoundedString& destination, uint16_t capacity) {
    read_line_with<Scan>(file, destination, capacity, read_line_narrow_general);
}
#endif

void open_file(TextFile& file, uint16_t mode) {
#if defined(__SSE2__)
    if (mode == mode_input) wide_scan = line_scan::wide_scan_chosen();
#endif
    if (is_open(file)) {
        close_file(file);
    } else if (file.mode != mode_closed) {
        io_code = code_not_bound;
        return;
    }
    file.mode = mode;
    file.buffer_pos = 0;
    file.buffer_end = 0;
    file.device_output = false;
    if (file.name_too_long) {
        // The cut name would name another file, which an open for output would empty.
        io_code = code_path_not_found;
        file.mode = mode_closed;
        return;
    }
    if (file.name[0] == 0) {
        file.handle = mode == mode_input ? 0 : 1;
        file.device_output = mode == mode_output && sys::is_character_device(file.handle);
    } else {
        sys::Opened opened = mode == mode_input ? sys::open_existing(file.name)
                                                : sys::create_or_empty(file.name);
        if (opened.error != 0) {
            io_code = opened.error;
            file.mode = mode_closed;
            return;
        }
        file.handle = opened.handle;
        file.device_output = mode == mode_output && opened.device;
    }
}

}  // namespace

void assign_name(TextFile& file, const BoundedString& name) {
    file.handle = 0;
    file.mode = mode_closed;
    file.buffer_pos = 0;
    file.buffer_end = 0;
    file.device_output = false;
    file.name_too_long = name.length > name_capacity - 1;
    uint16_t kept = file.name_too_long ? name_capacity - 1 : name.length;
    copy_bytes(reinterpret_cast<uint8_t*>(file.name), name.bytes, kept);
    file.name[kept] = 0;
}

void open_input(TextFile& file) { open_file(file, mode_input); }

void open_output(TextFile& file) { open_file(file, mode_output); }

void read_line(TextFile& file, BoundedString& destination, uint16_t capacity) {
#if defined(__SSE2__)
    if (wide_scan)
        read_line_wide(file, destination, capacity);
    else
        read_line_narrow(file, destination, capacity);
#else
    read_line_with<Scan>(file, destination, capacity, read_line_narrow_general);
#endif
}

void general::write_text(TextFile& file, const BoundedString& text, int16_t width) {
    if (!ready_for_output(file)) return;
    if (width > text.length) put_spaces(file, static_cast<int32_t>(width) - text.length);
    put_bytes(file, text);
}

void general::end_line(TextFile& file) {
    if (!ready_for_output(file)) return;
    if (shortcuts && file.buffer_pos + 2 < buffer_capacity) {
        file.buffer[file.buffer_pos] = byte_cr;
        file.buffer[file.buffer_pos + 1] = byte_lf;
        file.buffer_pos = static_cast<uint16_t>(file.buffer_pos + 2);
    } else {
        put_line_end_across_blocks(file);
    }
    finish_write(file);
}

void finish_write(TextFile& file) {
    if (file.device_output && io_code == 0) write_out_buffer(file);
}

bool general::at_end(TextFile& file) {
    if (io_code != 0) return false;
    if (file.mode != mode_input) {
        io_code = code_not_input;
        return false;
    }
    return next_byte(file) == byte_ctrl_z;
}

void close_file(TextFile& file) {
    if (!is_open(file)) {
        io_code = code_not_open;
        return;
    }
    if (file.mode == mode_output) write_out_buffer(file);
    // The standard handles belong to whoever started the program.
    if (!sys::is_standard_handle(file.handle)) {
        uint16_t failure = sys::close(file.handle);
        if (failure != 0) io_code = failure;
    }
    file.mode = mode_closed;
    file.buffer_pos = 0;
    file.buffer_end = 0;
    file.device_output = false;
}

uint16_t io_result() {
    uint16_t code = io_code;
    io_code = 0;
    return code;
}

}  // namespace textio
