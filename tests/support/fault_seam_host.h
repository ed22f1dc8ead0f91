// What the fault seam (fault_seam.cpp) needs of the system beside the platform's file
// services, one file per kind of system: fault_seam_hosted.cpp through the C library on
// Linux and Windows, fault_seam_dos.cpp through interrupt 21h on MS-DOS.
#pragma once

#include <stdint.h>

namespace textio::sys::seam_host {

// The value of the environment variable of this name; nullptr where it is not set.
const char* environment(const char* name);

// Appends the bytes to the file at path, made where it does not exist. The file is opened
// for each line and closed again before the program goes on, so that no handle of it is
// open while the program opens its files: they get the numbers that they get in a run
// without it. Each line is whole in the file before the next call, whichever way the
// process ends.
void append(const char* path, const char* bytes, uint16_t length);

// A keyboard interrupt, as the user makes it: on Linux SIGINT to the process itself, on
// MS-DOS interrupt 23h, as DOS calls it inside a service.
void raise_interrupt();

}  // namespace textio::sys::seam_host
