// For tests: runs a program of the test build with a fault planned for one of its system
// calls, and reads the trace of the calls that it made.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace textio::testing {

struct SystemCall {
    std::string service;  // open, create, read, write, close, query
    int handle;           // -1 for open and create
    std::string detail;   // the name for open and create, otherwise the byte count
    bool failed;          // the planned fault hit this call
    long count() const { return std::stol(detail); }
};

struct TracedRun {
    RunResult run;
    std::vector<SystemCall> calls;
};

// Runs the program with TEXTIO_FAULT set to fault (empty: none), tracing its calls.
TracedRun run_traced(const std::string& program, const std::vector<std::string>& arguments,
                     const RunOptions& options, const std::string& fault = "");

// The layer's code for a failure of this service with this errno value, or a short
// write when error is 0. The Windows build's fault seam fails a call with the Windows
// error of the same failure: ENOENT ERROR_FILE_NOT_FOUND, EACCES ERROR_ACCESS_DENIED, EIO
// ERROR_GEN_FAILURE, ENOSPC ERROR_DISK_FULL.
int expected_code(const std::string& service, int error);

// Calls try(k, error, plan) for every call k (from 0) of a run without faults and every
// fault tried there: ENOENT, EACCES, EIO, ENOSPC, and for a write also 0, a write that
// takes nothing. plan is the TEXTIO_FAULT value that makes call k fail so; each try runs
// under a trace that names the call and the fault.
void for_each_fault(const std::vector<SystemCall>& calls,
                    const std::function<void(size_t k, int error, const std::string& plan)>& try_one);
std::string fault_text(int error);

}  // namespace textio::testing
