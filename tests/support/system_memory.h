// For fuzzing and benchmarks: the system services over files held in memory, so that the
// layer's loops run without system calls and with any pattern of short reads.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace textio::sys::memory {

// The bytes that a file opened for reading holds from now on, and the most that each read
// gives, taken in turn and then again from the first (1 to 128 each; none: 128).
void provide_input(const uint8_t* bytes, size_t size, const uint16_t* read_limits = nullptr,
                   size_t limit_count = 0);

// The command tail from now on: these pieces, joined by one space each.
void provide_command_pieces(const uint8_t* const* pieces, const uint32_t* lengths, uint16_t count);

// Everything written since the last call, to any handle, and forgets it.
size_t take_output(uint8_t* into, size_t capacity);

// What ends the process from now on, in place of a trap: a function that must not return
// (it may jump back into the caller that set it).
void provide_end(void (*end)(uint8_t code));

// The number of reads and writes so far.
size_t read_count();
size_t write_count();

}  // namespace textio::sys::memory
