// The platform's own file services, which system.h names: the normal build calls them
// straight (system_direct.cpp), and a test build puts its fault seam in front of them
// (tests/support/fault_seam.cpp), which plans failures and traces every call. Each has
// the contract of the service of the same name in system.h. The other services of
// system.h have nothing to plan, and the platform files define them as they are.
#pragma once

#include "textio/system.h"

namespace textio::sys::platform {

Opened open_existing(const char* name);
Opened create_or_empty(const char* name);
Outcome read(Handle handle, uint8_t* into, uint16_t size);
Outcome write(Handle handle, const uint8_t* from, uint16_t count);
uint16_t close(Handle handle);
bool is_character_device(Handle handle);

}  // namespace textio::sys::platform
