// How a run ends on real-mode MS-DOS, and where a place in its code lies.
#include <stdint.h>

#include "textio/dos_calls.h"
#include "textio/system.h"

namespace textio::sys {

void end_process(uint8_t status) {
    dos::Registers r = dos::with_ax(static_cast<uint16_t>(0x4C00 | status));
    dos::call_dos(r);
    __builtin_unreachable();
}

// A .COM program is one segment, the first one of its code: every place lies in segment
// 0000, at its offset from the start of the program segment prefix.
CodePlace place_of(const void* code_address) { return CodePlace{0, dos::offset_of(code_address)}; }

}  // namespace textio::sys
