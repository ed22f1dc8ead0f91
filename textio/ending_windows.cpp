// How a run ends on Windows, and where a place in its code lies.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <stdint.h>

#include "textio/waiting_calls_windows.h"
#include "textio/system.h"

namespace textio::sys {

// ExitProcess ends the other threads where they stand and then runs the libraries' own
// endings, which wait for a lock that an ended thread held. The layer has written out all
// that it keeps, so a run whose helper is still left in a call once the helper was let
// end (windows_waits::end_helper) ends without those endings.
void end_process(uint8_t status) {
    windows_waits::end_helper();
    if (windows_waits::helper_left_in_call()) TerminateProcess(GetCurrentProcess(), status);
    ExitProcess(status);
}

CodePlace place_of(const void* code_address) {
    uintptr_t relative = reinterpret_cast<uintptr_t>(code_address) -
                         reinterpret_cast<uintptr_t>(GetModuleHandleA(nullptr));
    return CodePlace{static_cast<uint16_t>(relative >> 16), static_cast<uint16_t>(relative)};
}

}  // namespace textio::sys
