// Between the files and handles of MS-DOS (system_dos.cpp) and its events (events_dos.cpp):
// what a service of interrupt 21h takes of a critical error that came during it. A
// keyboard interrupt needs nothing here: DOS itself calls interrupt 23h inside a service.
#pragma once

#include <stdint.h>

#include "textio/codes.h"

extern "C" {
// Set by the critical error handler, inside a service, on DOS's own stack.
extern volatile uint8_t dos_critical_error_seen;
extern volatile uint8_t dos_critical_error_number;
}

namespace textio::sys::dos_events {

// Forgets a critical error of an earlier service; called before each service.
inline void forget_critical_error() { dos_critical_error_seen = 0; }

// The layer's code of the critical error that the handler answered with "fail" since
// forget_critical_error: 150 and the low five bits of the device error number; 0 where
// none came.
inline uint16_t critical_error_code() {
    if (dos_critical_error_seen == 0) return 0;
    return static_cast<uint16_t>(code_device_failure + (dos_critical_error_number & 0x1F));
}

}  // namespace textio::sys::dos_events
