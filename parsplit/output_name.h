// The names of the splitter's output files.
#pragma once

#include <stdint.h>

#include "textio/bounded_string.h"

namespace parsplit {

// The file number in eight places with leading zeros, then ".txt": 00000001.txt;
// a number of more digits comes whole, 100000000.txt.
textio::BoundedString output_name_of(int32_t file_number);

// Turns name, the name of file file_number - 1, into the name of file_number. While the
// number is positive its digits are counted up in place; the name of any other number,
// and the first name (from the empty one), is made anew.
void count_up_output_name(textio::BoundedString& name, int32_t file_number);

}  // namespace parsplit
