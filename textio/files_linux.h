// What only Linux tells of an open file, for the output open of the POSIX platform: its
// birth time, beside what fstat gives.
#pragma once

#include <sys/stat.h>
#include <time.h>

namespace textio::sys::linux_files {

// The handle's file as fstat gives it (device, inode, mode, owner, size) and, where the
// file system keeps one, its birth time (born_known). False with errno set where the
// handle cannot be looked at.
bool look_with_birth(int fd, struct stat& status, struct timespec& born, bool& born_known);

}  // namespace textio::sys::linux_files
