// The file services of system.h: the platform's own, with nothing in between.
#include "textio/system.h"
#include "textio/system_platform.h"

namespace textio::sys {

Opened open_existing(const char* name) { return platform::open_existing(name); }
Opened create_or_empty(const char* name) { return platform::create_or_empty(name); }
Outcome read(Handle handle, uint8_t* into, uint16_t size) { return platform::read(handle, into, size); }
Outcome write(Handle handle, const uint8_t* from, uint16_t count) { return platform::write(handle, from, count); }
uint16_t close(Handle handle) { return platform::close(handle); }
bool is_character_device(Handle handle) { return platform::is_character_device(handle); }

}  // namespace textio::sys
