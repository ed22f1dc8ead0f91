// The platform's own file services, which system.h names and system_direct.cpp hands on,
// kept apart so that the layer's file services can be wrapped as one. Each has the
// contract of the service of the same name in system.h. The platform files define the
// other services of system.h themselves.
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
