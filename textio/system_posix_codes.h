// How the answers of Linux and other POSIX systems become the layer's codes: the one
// mapping from errno, which system_posix.cpp and output_open_posix.cpp use for every
// failed call, a function of the number alone (system_posix_codes.cpp).
#pragma once

#include <stdint.h>

namespace textio::sys {

// The code of a failed call's errno. Numbers that have no meaning of their own keep the
// system's value, unless that value is one of the layer's fixed codes.
uint16_t code_from_errno(int error);

// The same for a write or a close, where a full disk, a quota and a file-size limit are
// a full disk.
uint16_t code_from_write_errno(int error);

// The same for an open that creates, where ENOENT means that the file's folder is missing,
// also the folder of a link's missing target.
uint16_t code_from_create_errno(int error);

}  // namespace textio::sys
