// How a run ends on Windows, and where a place in its code lies.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <stdint.h>

#include "textio/system.h"

namespace textio::sys {

// ExitProcess ends the other threads where they stand and then runs the libraries' own
// endings, which may wait for a lock that an ended thread held: the helper's or the
// console handler's thread, in the system's code at any moment (under Wine now and then a
// run never ended so). The layer has written out all that it keeps and every handle's
// writes are done, so each run ends at once, without those endings; ExitProcess only
// should that fail.
void end_process(uint8_t status) {
    TerminateProcess(GetCurrentProcess(), status);
    ExitProcess(status);
}

CodePlace place_of(const void* code_address) {
    uintptr_t relative = reinterpret_cast<uintptr_t>(code_address) -
                         reinterpret_cast<uintptr_t>(GetModuleHandleA(nullptr));
    return CodePlace{static_cast<uint16_t>(relative >> 16), static_cast<uint16_t>(relative)};
}

}  // namespace textio::sys
