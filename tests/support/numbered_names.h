// parsplit's names for the files that it writes.
#pragma once

#include <string>

namespace textio::testing {

// The name of parsplit's file of this number: 00000001.txt for 1.
std::string numbered_name(int number);

}  // namespace textio::testing
