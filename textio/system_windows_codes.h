// How the answers of Windows become the layer's codes: the one mapping from the system's
// error numbers (GetLastError), which system_windows.cpp uses for every failed call, a
// function of the number alone (system_windows_codes.cpp).
#pragma once

#include <stdint.h>

namespace textio::sys {

// The code of a failed call's error number. Windows kept the numbers of MS-DOS (2 file
// not found, 3 path not found, 4 no handle, 5 access denied), and its hardware errors 19
// to 31 are the device failures 0 to 12; other numbers go through the rule that keeps
// them apart from the fixed codes.
uint16_t code_from_error(uint32_t error);

// The same for a write or a close, where a full disk is a full disk whichever of its two
// numbers the system gives.
uint16_t code_from_write_error(uint32_t error);

}  // namespace textio::sys
