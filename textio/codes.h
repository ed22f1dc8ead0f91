// What the layer and the system services below it share: the fixed error codes, the
// room for a file name, a place in the program's code, and the one rule that keeps a
// system's own error numbers apart from the fixed codes.
#pragma once

#include <stdint.h>

namespace textio {

constexpr uint16_t name_capacity = 80;  // 79 bytes and a zero byte

// The fixed codes. The system layer of each platform maps its failures onto these and
// passes the system's other numbers on through code_of_system_number.
constexpr uint16_t code_file_not_found = 2;
constexpr uint16_t code_path_not_found = 3;
constexpr uint16_t code_no_handle = 4;
constexpr uint16_t code_access_denied = 5;
constexpr uint16_t code_disk_full = 101;
constexpr uint16_t code_not_bound = 102;
constexpr uint16_t code_not_open = 103;
constexpr uint16_t code_not_input = 104;
constexpr uint16_t code_not_output = 105;
constexpr uint16_t code_other_failure = 106;
constexpr uint16_t code_device_failure = 150;  // 150 + the device error number, to 181
constexpr uint16_t code_write_protected = code_device_failure + 0;
constexpr uint16_t code_not_ready = code_device_failure + 2;
constexpr uint16_t code_general_failure = code_device_failure + 12;

// A system's own error number keeps its value where that fits the three digits of the
// report and the 8 bits of the exit status and means nothing else: no code of the layer's
// own (100, which is never raised, to 105, and the device failures), nor 200 or 255, the
// statuses of the two caught events. Any other number is code_other_failure.
constexpr uint16_t code_of_system_number(uint32_t number) {
    const bool collides = number == 0 || (number >= 100 && number <= 105) ||
                          (number >= code_device_failure && number <= code_device_failure + 31) ||
                          number == 200 || number >= 255;
    return collides ? code_other_failure : static_cast<uint16_t>(number);
}

// A place in the program's code: a segment counted from the program's first code segment
// and an offset within it.
struct CodePlace {
    uint16_t segment;
    uint16_t offset;
};

}  // namespace textio
