/*
 * Counts the calls of each service, decides from the environment's plan whether the present call
 * is to fail, and appends a line about it to the trace. The first before_call reads the plan;
 * later calls share that state, so a change of the environment after it has no effect.
 */
#include "textio/fault_seam.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace textio::sys::test_faults {

namespace {

const char* const service_names[] = {"open", "create", "read", "write", "close", "query"};
constexpr int service_count = 6;
// One past the last service, so that it also indexes the extra slot of Plan::calls, which counts
// the calls of all services together.
constexpr int any_service = service_count;

struct Plan {
    bool ready = false;
    // While this stays -1 it equals no service, and no call is ever due.
    int service = -1;  // or any_service
    long call = 0;
    int error = 0;
    int trace = -1;
    long calls[service_count + 1] = {};
};

Plan plan;

#ifdef _WIN32
// The program's handles are slots of the layer's own, which the trace does not take.
HANDLE trace_file = INVALID_HANDLE_VALUE;

int open_trace(const char* path) {
    trace_file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // The handle itself stays in trace_file; 0 only tells that tracing is on.
    return trace_file == INVALID_HANDLE_VALUE ? -1 : 0;
}

bool write_trace(int, const char* line, int length) {
    DWORD written = 0;
    return WriteFile(trace_file, line, static_cast<DWORD>(length), &written, nullptr) != 0;
}
#else
// The trace goes to a descriptor far above the program's own, so that the program's
// handles stay the numbers that they are in a run without it.
int open_trace(const char* path) {
    int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    // Takes the lowest free descriptor from 200 up. Closing the first one then gives its low
    // number back to the program's next open.
    int high = fcntl(fd, F_DUPFD_CLOEXEC, 200);
    ::close(fd);
    return high;
}

bool write_trace(int trace, const char* line, int length) {
    return ::write(trace, line, static_cast<size_t>(length)) >= 0;
}
#endif

void read_plan() {
    plan.ready = true;
    if (const char* trace = getenv("TEXTIO_TRACE")) plan.trace = open_trace(trace);
    const char* fault = getenv("TEXTIO_FAULT");
    if (fault == nullptr) return;
    char name[16] = {};
    char error[16] = {};
    // "write:2:28" gives the name write, call 2 and error 28. Unless all three fields are read,
    // service keeps its -1 and nothing fails.
    if (sscanf(fault, "%15[a-z]:%ld:%15s", name, &plan.call, error) != 3) return;
    for (int s = 0; s < service_count; ++s)
        if (strcmp(name, service_names[s]) == 0) plan.service = s;
    if (strcmp(name, "any") == 0) plan.service = any_service;
    plan.error = strcmp(error, "short") == 0 ? short_write : atoi(error);
}

}  // namespace

int before_call(Service service, int handle, uint32_t count, const char* detail) {
    if (!plan.ready) read_plan();
    int s = static_cast<int>(service);
    // Counted before the comparison, so the first call is 1. With "any:3:5", an open and two reads
    // make the second read due.
    long nth = ++plan.calls[s];
    long nth_of_any = ++plan.calls[any_service];
    bool due = (plan.service == s && plan.call == nth) ||
               (plan.service == any_service && plan.call == nth_of_any);
    int outcome = 0;
    // A short write has a meaning for write alone; any other service gets 0 and goes on.
    if (due) outcome = plan.error == short_write && service != Service::write ? 0 : plan.error;
    if (plan.trace >= 0) {
        char what[100];
        if (detail != nullptr) (void)snprintf(what, sizeof what, "%s", detail);
        else (void)snprintf(what, sizeof what, "%u", count);
        char line[160];
        int length = snprintf(line, sizeof line, "%ld %s %d %s%s\n", nth_of_any,
                              s < service_count ? service_names[s] : "?", handle, what,
                              due ? " FAILED" : "");
        // A trace that cannot be written is given up for the rest of the run; the outcome of the
        // call stays the same.
        if (length > 0 && !write_trace(plan.trace, line, length)) plan.trace = -1;
    }
    return outcome;
}

}  // namespace textio::sys::test_faults
