#include "tests/support/system_memory.h"

#include <string.h>

#include "textio/system.h"

namespace textio::sys {

namespace {

constexpr Handle input_handle = 5;
constexpr Handle output_handle = 6;
constexpr size_t output_capacity = 1 << 20;

const uint8_t* input_bytes = nullptr;
size_t input_size = 0;
size_t input_at = 0;
const uint16_t* limits = nullptr;
size_t limit_count = 0;
size_t next_limit = 0;

uint8_t output[output_capacity];
size_t output_size = 0;
size_t reads = 0;
size_t writes = 0;

const uint8_t* const* pieces = nullptr;
const uint32_t* piece_lengths = nullptr;
uint16_t piece_count = 0;
void (*end_handler)(uint8_t) = nullptr;

// The copies of a read and of a write, as the C library makes them. Kept out of line: made
// inline at the link, a copy whose count is known to be at most a block becomes a string
// move (rep movs), which takes far longer on some processors than the library's vector
// copy and would be timed as the layer's work.
__attribute__((noinline)) void copy_bytes(uint8_t* to, const uint8_t* from, size_t count) {
    memcpy(to, from, count);
}

}  // namespace

// Only the pointers are kept, so the bytes and the limits must outlive the reads that use them.
void memory::provide_input(const uint8_t* bytes, size_t size, const uint16_t* read_limits,
                           size_t count) {
    input_bytes = bytes;
    input_size = size;
    input_at = 0;
    limits = read_limits;
    limit_count = count;
    next_limit = 0;
}

// Empties the buffer even when capacity is smaller than what was gathered; the rest is dropped.
size_t memory::take_output(uint8_t* into, size_t capacity) {
    size_t taken = output_size < capacity ? output_size : capacity;
    memcpy(into, output, taken);
    output_size = 0;
    return taken;
}

void memory::provide_command_pieces(const uint8_t* const* bytes, const uint32_t* lengths,
                                    uint16_t count) {
    pieces = bytes;
    piece_lengths = lengths;
    piece_count = count;
}

void memory::provide_end(void (*end)(uint8_t)) { end_handler = end; }

size_t memory::read_count() { return reads; }
size_t memory::write_count() { return writes; }

void note_command_line(int, char**) {}

// Opening rewinds the limits along with the input, so a second run over the same bytes meets the
// same short reads.
Opened open_existing(const char*) {
    input_at = 0;
    next_limit = 0;
    return Opened{input_handle, false, 0};
}

Opened create_or_empty(const char*) { return Opened{output_handle, false, 0}; }

Outcome read(Handle handle, uint8_t* into, uint16_t size) {
    ++reads;
    if (handle != input_handle) return Outcome{0, 0};
    size_t limit = size;
    if (limit_count > 0) {
        uint16_t next = limits[next_limit++ % limit_count];
        if (next >= 1 && next < limit) limit = next;
    }
    size_t left = input_size - input_at;
    size_t count = left < limit ? left : limit;
    copy_bytes(into, input_bytes + input_at, count);
    input_at += count;
    return Outcome{static_cast<uint16_t>(count), 0};
}

Outcome write(Handle, const uint8_t* from, uint16_t count) {
    ++writes;
    size_t room = output_capacity - output_size;
    size_t kept = count < room ? count : room;
    copy_bytes(output + output_size, from, kept);
    output_size += kept;
    return Outcome{count, 0};
}

uint16_t close(Handle) { return 0; }
bool is_character_device(Handle) { return false; }
bool is_standard_handle(Handle handle) { return handle <= 2; }

uint16_t command_piece_count() { return piece_count; }

// The index must be below the count last provided.
Bytes command_piece(uint16_t index) { return Bytes{pieces[index], piece_lengths[index]}; }

Bytes program_path() { return Bytes{nullptr, 0}; }
void put_byte_unbuffered(uint8_t) {}
void end_process(uint8_t code) {
    // The handler is expected to jump away; with none set, or if it returns, the trap stops the
    // process.
    if (end_handler != nullptr) end_handler(code);
    __builtin_trap();
}
void install_catches(const CaughtEvents&) {}
void undo_catches() {}
CodePlace place_of(const void*) { return CodePlace{0, 0}; }

}  // namespace textio::sys
