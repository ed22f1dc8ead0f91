// What the fault seam needs of Linux and Windows beside the platform's file services,
// through the C library.
#include "tests/support/fault_seam_host.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

namespace textio::sys::seam_host {

const char* environment(const char* name) { return getenv(name); }

void append(const char* path, const char* bytes, uint16_t length) {
    FILE* trace = fopen(path, "a");
    if (trace == nullptr) return;
    (void)fwrite(bytes, 1, length, trace);
    (void)fclose(trace);
}

void raise_interrupt() { (void)raise(SIGINT); }

}  // namespace textio::sys::seam_host
