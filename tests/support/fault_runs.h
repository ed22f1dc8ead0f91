// For tests: runs a program of the test build with a fault planned for one of its system
// calls, reads the trace of the calls that it made, and checks a program with each of its
// calls failing in turn.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/running.h"

namespace textio::testing {

// One line of the trace (see tests/support/fault_seam.cpp).
struct SystemCall {
    std::string service;  // open, create, read, write, close, query
    int handle;           // the handle that the call was given; -1 for open and create
    long bytes;           // the bytes asked for by a read or a write, otherwise 0
    long value;           // the outcome: the handle made, the bytes moved, 1 for a device
    int error;            // the outcome's code, 0 for success
    bool device;          // an open or a create that gave a character device
    bool failed;          // the planned fault hit this call
    std::string name;     // the name given to open and create
};

struct TracedRun {
    RunResult run;
    std::vector<SystemCall> calls;
};

// Runs the program with TEXTIO_FAULT set to fault (empty: none), tracing its calls.
TracedRun run_traced(const std::string& program, const std::vector<std::string>& arguments,
                     const RunOptions& options, const std::string& fault = "");

// What a run leaves: its exit status, the console up to the report, the report's code
// (-1: none) and every entry of its folder.
struct FaultOutcome {
    int status;
    std::string console;
    int report;
    std::map<std::string, std::string> files;
};

// A planned fault is a code of the layer, or 0 for a write that takes no byte: the codes
// of a missing file, a refusal, a full disk and a device's general failure.
const std::vector<int>& planned_faults();
std::string fault_text(int fault);
// The code that a run reports for the fault: its own, or for a write that takes less
// than it was given, a full disk.
int expected_code(int fault);

// A run without faults in a fresh folder that holds files, with its calls and outcome.
struct GoodRun {
    TracedRun traced;
    FaultOutcome outcome;
};
GoodRun run_without_faults(const std::string& program, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& files);

// Runs the program again for every call k (from 0) of the good run and every planned
// fault (0, the short write, for writes alone), each in a fresh folder that holds files,
// with call k failing so; checks that call k is the one that failed, and that the
// outcome is expected(k, fault). Each run shows the call and the fault on a failure.
void expect_each_fault(const std::string& program, const std::vector<std::string>& arguments,
                       const std::map<std::string, std::string>& files, const GoodRun& good,
                       const std::function<FaultOutcome(size_t k, int fault)>& expected);

}  // namespace textio::testing
