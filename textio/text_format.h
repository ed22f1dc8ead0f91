// The bytes of the old PC text format that the text files and the scan for line ends both
// know: lines end at a CR, which takes one LF after it along; a Ctrl-Z ends the input;
// a file is read and written through a buffer of one block, and a few bytes more.
#pragma once

#include <stdint.h>

namespace textio {

constexpr uint16_t buffer_capacity = 128;
// Bytes behind each buffer that belong to no block: the copies and scans of whole 16 or 32
// bytes may read and write there past the last byte that counts, instead of taking the
// rest byte by byte.
constexpr uint16_t buffer_slack = 32;

constexpr uint8_t byte_lf = 10;
constexpr uint8_t byte_cr = 13;
constexpr uint8_t byte_ctrl_z = 26;

}  // namespace textio
