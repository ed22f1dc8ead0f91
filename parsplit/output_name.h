// The names of the splitter's output files.
#pragma once

#include <stdint.h>

#include "textio/bounded_string.h"

namespace parsplit {

// The file number in eight places with leading zeros, then ".txt": 00000001.txt;
// a number of more digits comes whole, 100000000.txt.
textio::BoundedString output_name_of(int32_t file_number);

}  // namespace parsplit
