/*
 * Runs a program with its calls of the system traced, one of them made to fail on request, and
 * turns the trace into records for a test. The plan travels in this process's environment, set
 * before the run and cleared after it, so two traced runs must not overlap. The other functions
 * give the faults worth trying, their text in the plan and the code expected for each.
 */
#include "textio/fault_runs.h"

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <sstream>

namespace textio::testing {

TracedRun run_traced(const std::string& program, const std::vector<std::string>& arguments,
                     const RunOptions& options, const std::string& fault) {
    ScratchDir trace_dir;
    const std::string trace = trace_dir / "trace";
    setenv("TEXTIO_TRACE", trace.c_str(), 1);
    // An empty fault also removes a value that the test process itself inherited.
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
        case ENOSPC: return writing ? 101 : ENOSPC;
        default: return error;
    }
}

// The 0 stands for the short write, which fault_text spells as a word.
std::vector<int> tried_faults() { return {ENOENT, EACCES, EIO, ENOSPC, 0}; }

std::string fault_text(int error) { return error == 0 ? "short" : std::to_string(error); }

}  // namespace textio::testing
