// The fault seam of the test build: the file services of system.h, each in front of the
// platform's own (system_platform.h), as a fault-injection layer wraps a real one. It
// lets a test make a chosen call fail with a chosen code of the layer, and records every
// call with its result. It stands where the normal build has system_direct.cpp, so the
// platform files know nothing of it. It uses nothing of a run-time library, so that the
// MS-DOS build has it too; what it needs of the system beside the platform's file services
// (its plan, its trace, an interrupt) is in fault_seam_host.h. The plan comes from the
// environment of the process:
//   TEXTIO_FAULT=SERVICE:N:CODE  the Nth call (from 1) of SERVICE fails with the layer's
//                                code CODE, without reaching the system (a close closes
//                                the handle all the same, as a failed close does), or,
//                                with CODE "short", a write takes no byte at all, or,
//                                with CODE "interrupt", the call is made as usual once a
//                                keyboard interrupt (SIGINT) has come just before it;
//                                SERVICE is open, create, read, write, close, query or any
//   TEXTIO_TRACE=PATH            one line per call, appended:
//                                "N SERVICE HANDLE COUNT VALUE ERROR MARK NAME"
// In a trace line, N counts all calls from 1; HANDLE is the handle that the call was given
// (-1 for open and create); COUNT the bytes asked for (read, write; otherwise 0); VALUE and
// ERROR the outcome: the handle made, the bytes moved, 1 for a query that found a device,
// and the code (0 for success); MARK is "planned" for the call that the plan failed,
// "device" for an open or create that gave a character device, otherwise "-"; NAME the
// name that open and create were given (nothing for the others).
#include <stdint.h>

#include "tests/support/fault_seam_host.h"
#include "textio/system.h"
#include "textio/system_platform.h"

namespace textio::sys {

namespace {

enum class Service : uint8_t { open, create, read, write, close, query };
const char* const service_names[] = {"open", "create", "read", "write", "close", "query"};
constexpr int service_count = 6;
constexpr int any_service = service_count;
constexpr int short_write = -1;
constexpr int interrupt_first = -2;

struct Plan {
    bool ready = false;
    int service = -1;  // or any_service
    long call = 0;
    int code = 0;      // or short_write, interrupt_first
    const char* trace = nullptr;
    long calls[service_count + 1] = {};
};

Plan plan;

bool same_text(const char* a, const char* b, uint16_t length) {
    for (uint16_t i = 0; i < length; ++i)
        if (a[i] != b[i]) return false;
    return b[length] == 0;
}

// Reads "SERVICE:N:CODE"; a plan in another form plans nothing.
void read_plan() {
    plan.ready = true;
    plan.trace = seam_host::environment("TEXTIO_TRACE");
    const char* fault = seam_host::environment("TEXTIO_FAULT");
    if (fault == nullptr) return;
    uint16_t length = 0;
    while (fault[length] >= 'a' && fault[length] <= 'z') ++length;
    if (length == 0 || fault[length] != ':') return;
    int service = -1;
    for (int s = 0; s < service_count; ++s)
        if (same_text(fault, service_names[s], length)) service = s;
    if (same_text(fault, "any", length)) service = any_service;
    const char* at = fault + length + 1;
    long call = 0;
    if (*at < '0' || *at > '9') return;
    for (; *at >= '0' && *at <= '9'; ++at) call = call * 10 + (*at - '0');
    if (*at != ':' || at[1] == 0) return;
    const char* code = at + 1;
    int number = 0;
    for (const char* digit = code; *digit >= '0' && *digit <= '9'; ++digit)
        number = number * 10 + (*digit - '0');
    if (service < 0) return;
    plan.service = service;
    plan.call = call;
    plan.code = same_text("short", code, 5)       ? short_write
                : same_text("interrupt", code, 9) ? interrupt_first
                                                  : number;
}

// One call through the seam: which it is, and what the plan makes of it.
struct Call {
    Service service;
    long number;  // among all calls, from 1
    int fault;    // 0: none; a code, or short_write
};

Call begin(Service service) {
    if (!plan.ready) read_plan();
    const int s = static_cast<int>(service);
    const long nth = ++plan.calls[s];
    const long nth_of_any = ++plan.calls[any_service];
    const bool due = (plan.service == s && plan.call == nth) ||
                     (plan.service == any_service && plan.call == nth_of_any);
    // The interrupt comes just before the call and is no fault of it.
    if (due && plan.code == interrupt_first) seam_host::raise_interrupt();
    // A short write is a fault of writes alone.
    const bool applies = due && plan.code != interrupt_first &&
                         (plan.code != short_write || service == Service::write);
    return Call{service, nth_of_any, applies ? plan.code : 0};
}

// A line of the trace, filled from the left.
struct Line {
    char text[224];
    uint16_t length = 0;

    void add(const char* word) {
        for (; *word != 0 && length < sizeof text; ++word) text[length++] = *word;
    }
    void add(long number) {
        char digits[24];
        int count = 0;
        const bool negative = number < 0;
        const auto magnitude = static_cast<unsigned long>(number);
        unsigned long rest = negative ? 0ul - magnitude : magnitude;
        do {
            digits[count++] = static_cast<char>('0' + rest % 10);
            rest /= 10;
        } while (rest != 0);
        if (negative) add("-");
        while (count > 0 && length < sizeof text) text[length++] = digits[--count];
    }
};

void record(const Call& call, long handle, long count, long value, unsigned error, bool device,
            const char* name = "") {
    if (plan.trace == nullptr) return;
    const char* mark = call.fault != 0 ? "planned" : device ? "device" : "-";
    Line line;
    line.add(call.number);
    line.add(" ");
    line.add(service_names[static_cast<int>(call.service)]);
    const long numbers[] = {handle, count, value, static_cast<long>(error)};
    for (long number : numbers) {
        line.add(" ");
        line.add(number);
    }
    line.add(" ");
    line.add(mark);
    line.add(" ");
    line.add(name);
    line.add("\n");
    seam_host::append(plan.trace, line.text, line.length);
}

uint16_t planned_code(const Call& call) { return static_cast<uint16_t>(call.fault); }

Opened planned_or_real(const Call& call, Opened (*real)(const char*), const char* name) {
    const Opened opened = call.fault != 0 ? Opened{0, false, planned_code(call)} : real(name);
    record(call, -1, 0, opened.handle, opened.error, opened.device, name);
    return opened;
}

}  // namespace

Opened open_existing(const char* name) {
    return planned_or_real(begin(Service::open), platform::open_existing, name);
}

Opened create_or_empty(const char* name) {
    return planned_or_real(begin(Service::create), platform::create_or_empty, name);
}

Outcome read(Handle handle, uint8_t* into, uint16_t size) {
    const Call call = begin(Service::read);
    const Outcome got = call.fault != 0 ? Outcome{0, planned_code(call)} : platform::read(handle, into, size);
    record(call, handle, size, got.value, got.error, false);
    return got;
}

Outcome write(Handle handle, const uint8_t* from, uint16_t count) {
    const Call call = begin(Service::write);
    Outcome written;
    if (call.fault == short_write) written = Outcome{0, 0};
    else if (call.fault != 0) written = Outcome{0, planned_code(call)};
    else written = platform::write(handle, from, count);
    record(call, handle, count, written.value, written.error, false);
    return written;
}

// A close that fails has given the handle back all the same, as on every system.
uint16_t close(Handle handle) {
    const Call call = begin(Service::close);
    const uint16_t closed = platform::close(handle);
    const uint16_t error = call.fault != 0 ? planned_code(call) : closed;
    record(call, handle, 0, 0, error, false);
    return error;
}

// A query that fails counts as no device.
bool is_character_device(Handle handle) {
    const Call call = begin(Service::query);
    const bool device = call.fault == 0 && platform::is_character_device(handle);
    record(call, handle, 0, device ? 1 : 0, call.fault != 0 ? planned_code(call) : 0, false);
    return device;
}

}  // namespace textio::sys
