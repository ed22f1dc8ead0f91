#include "tests/support/fault_runs.h"

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

namespace textio::testing {

TracedRun run_traced(const std::string& program, const std::vector<std::string>& arguments,
                     const RunOptions& options, const std::string& fault) {
    ScratchDir trace_dir;
    const std::string trace = trace_dir / "trace";
    setenv("TEXTIO_TRACE", trace.c_str(), 1);
    if (fault.empty()) unsetenv("TEXTIO_FAULT");
    else setenv("TEXTIO_FAULT", fault.c_str(), 1);
    TracedRun result{run_program(program, arguments, options), {}};
    unsetenv("TEXTIO_TRACE");
    unsetenv("TEXTIO_FAULT");

    std::istringstream lines(read_file(trace));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        long index = 0;
        SystemCall call{"", 0, "", false};
        std::string marker;
        fields >> index >> call.service >> call.handle >> call.detail >> marker;
        call.failed = marker == "FAILED";
        result.calls.push_back(call);
    }
    return result;
}

int expected_code(const std::string& service, int error) {
    const bool writing = service == "write" || service == "close";
    switch (error) {
        case 0: return 101;  // a disk file that takes fewer bytes is full
        case ENOENT: return 2;
        case EACCES: return 5;
        case EIO: return 162;
        // The Windows build fails with ERROR_DISK_FULL (112) in its place.
        case ENOSPC: return writing ? 101 : windows_programs() ? 112 : ENOSPC;
        default: return error;
    }
}

void for_each_fault(const std::vector<SystemCall>& calls,
                    const std::function<void(size_t k, int error, const std::string& plan)>& try_one) {
    for (size_t k = 0; k < calls.size(); ++k) {
        for (int error : {ENOENT, EACCES, EIO, ENOSPC, 0}) {
            const SystemCall& call = calls[k];
            if (error == 0 && call.service != "write") continue;
            SCOPED_TRACE("call " + std::to_string(k + 1) + " " + call.service + " " + std::to_string(call.handle) +
                         " fails with " + fault_text(error));
            try_one(k, error, "any:" + std::to_string(k + 1) + ":" + fault_text(error));
        }
    }
}

std::string fault_text(int error) { return error == 0 ? "short" : std::to_string(error); }

}  // namespace textio::testing
