// Test builds only (TEXTIO_FAULTS): lets a test make a chosen call of a system service
// fail, and records every call. In other builds every check below is a constant nothing.
//
// The plan comes from the environment of the process:
//   TEXTIO_FAULT=SERVICE:N:ERROR  the Nth call (from 1) of SERVICE fails with errno ERROR,
//                                 or, with ERROR "short", a write takes no byte at all;
//                                 SERVICE is open, create, read, write, close, query or any
//   TEXTIO_TRACE=PATH             one line per call: "N SERVICE HANDLE DETAIL"
#pragma once

#include <stdint.h>

namespace textio::sys::test_faults {

enum class Service : uint8_t { open, create, read, write, close, query };

constexpr int short_write = -1;

#ifdef TEXTIO_FAULTS
// Called before the service runs: 0 to go on, an errno value to fail with, or
// short_write. detail is the name for open and create, otherwise null; count is the byte
// count for read and write.
int before_call(Service service, int handle, uint32_t count, const char* detail);
#else
constexpr int before_call(Service, int, uint32_t, const char*) { return 0; }
#endif

}  // namespace textio::sys::test_faults
