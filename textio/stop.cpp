#include "textio/stop.h"

#include <stdint.h>

#include "textio/system.h"
#include "textio/text_file.h"

namespace textio {

constinit int16_t exit_code = 0;
constinit CodePlace error_place = {0, 0};

namespace {

void put_report_text(const char* text) {
    for (; *text != 0; ++text) sys::put_byte_unbuffered(static_cast<uint8_t>(*text));
}

void put_report_hex(uint16_t value) {
    for (int shift = 12; shift >= 0; shift -= 4)
        sys::put_byte_unbuffered(
            static_cast<uint8_t>("0123456789ABCDEF"[(value >> shift) & 0xF]));
}

void put_report(uint8_t code, CodePlace place) {
    put_report_text("Runtime error ");
    sys::put_byte_unbuffered(static_cast<uint8_t>('0' + code / 100));
    sys::put_byte_unbuffered(static_cast<uint8_t>('0' + code / 10 % 10));
    sys::put_byte_unbuffered(static_cast<uint8_t>('0' + code % 10));
    put_report_text(" at ");
    put_report_hex(place.segment);
    put_report_text(":");
    put_report_hex(place.offset);
    put_report_text(".\r\n");
}

[[noreturn]] void end_run(int16_t code, bool with_report) {
    exit_code = code;
    // A failure to write out the console is ignored: it changes neither status nor report.
    close_file(console_input);
    close_file(console_output);
    sys::undo_catches();
    uint8_t status = static_cast<uint8_t>(exit_code & 0xFF);
    if (with_report) put_report(status, error_place);
    sys::end_process(status);
}

}  // namespace

void stop(int16_t code) { end_run(code, false); }

void runtime_error(int16_t code, CodePlace place) {
    error_place = place;
    end_run(code, true);
}

// Kept out of line: its return address is the place that a report names. On 32-bit ARM
// the return address of a call from Thumb code has bit 0 set, which says that it returns
// to Thumb code; the instruction itself lies at the even address.
__attribute__((noinline)) void check_io() {
    if (io_code == 0) return;
    const void* after_call = __builtin_return_address(0);
#if defined(__arm__)
    after_call = reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(after_call) & ~uintptr_t{1});
#endif
    runtime_error(static_cast<int16_t>(io_code), sys::place_of(after_call));
}

}  // namespace textio
