/*
 * Checks a program's behaviour when its system calls fail, one at a time. A run without faults
 * lists the calls that the program makes; the program is then run again for each of those calls
 * and each fault that applies to it, and what it leaves is compared with what the caller expects.
 * The plan and the trace path go to the program through environment variables, and the trace comes
 * back as a file that is parsed into SystemCall records. Call k of the good run is matched to call
 * k of a faulted run by position alone.
 */
#include "tests/support/fault_runs.h"

#include <stdlib.h>

#include <sstream>

#include <gtest/gtest.h>

#include "tests/support/bytes.h"
#include "tests/support/report.h"
#include "tests/support/scratch.h"

namespace textio::testing {

namespace {

// "N SERVICE HANDLE COUNT VALUE ERROR MARK NAME", the name being the rest of the line;
// the Windows build's trace ends its lines in CR LF. No name holds a CR: it separates
// words.
SystemCall parse_call(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream fields(line);
    long index = 0;
    SystemCall call{"", 0, 0, 0, 0, false, false, ""};
    std::string mark;
    fields >> index >> call.service >> call.handle >> call.bytes >> call.value >> call.error >> mark;
    // Taking the rest of the line keeps a name with spaces whole; for a service without a name
    // nothing is left and the name stays empty.
    std::getline(fields >> std::ws, call.name);
    call.device = mark == "device";
    // The mark decides, not the error code: a planned short write is traced with error 0.
    call.failed = mark == "planned";
    return call;
}

FaultOutcome outcome_of(const RunResult& run, const ScratchDir& dir) {
    auto [console, report] = split_report(run.output);
    return FaultOutcome{run.status, console, report, dir.entries()};
}

void write_files(const ScratchDir& dir, const std::map<std::string, std::string>& files) {
    for (const auto& [name, bytes] : files) dir.write(name, bytes);
}

}  // namespace

TracedRun run_traced(const std::string& program, const std::vector<std::string>& arguments,
                     const RunOptions& options, const std::string& fault) {
    // The trace has a folder of its own, so that it is not counted among the entries of the folder
    // that the program runs in.
    ScratchDir trace_dir;
    const std::string trace = trace_dir / "trace";
    setenv("TEXTIO_TRACE", trace.c_str(), 1);
    // Clearing it also drops a plan already present in this process's environment.
    if (fault.empty()) unsetenv("TEXTIO_FAULT");
    else setenv("TEXTIO_FAULT", fault.c_str(), 1);
    TracedRun result{run_program(program, arguments, options), {}};
    unsetenv("TEXTIO_TRACE");
    unsetenv("TEXTIO_FAULT");

    std::istringstream lines(read_file(trace));
    std::string line;
    while (std::getline(lines, line)) result.calls.push_back(parse_call(line));
    return result;
}

const std::vector<int>& planned_faults() {
    static const std::vector<int> faults{2, 5, 101, 162, 0};
    return faults;
}

std::string fault_text(int fault) { return fault == 0 ? "short" : std::to_string(fault); }

int expected_code(int fault) { return fault == 0 ? 101 : fault; }

GoodRun run_without_faults(const std::string& program, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& files) {
    ScratchDir dir;
    write_files(dir, files);
    TracedRun traced = run_traced(program, arguments, in_folder(dir.path()));
    // The outcome is built before traced is moved into the result.
    FaultOutcome outcome = outcome_of(traced.run, dir);
    return GoodRun{std::move(traced), std::move(outcome)};
}

void expect_each_fault(const std::string& program, const std::vector<std::string>& arguments,
                       const std::map<std::string, std::string>& files, const GoodRun& good,
                       const std::function<FaultOutcome(size_t k, int fault)>& expected) {
    const std::vector<SystemCall>& calls = good.traced.calls;
    for (size_t k = 0; k < calls.size(); ++k) {
        for (int fault : planned_faults()) {
            const SystemCall& call = calls[k];
            // The seam ignores a short write planned for another service, so the check below that
            // the call failed would not hold.
            if (fault == 0 && call.service != "write") continue;
            SCOPED_TRACE("call " + std::to_string(k + 1) + " " + call.service + " " +
                         std::to_string(call.handle) + " fails with " + fault_text(fault));
            ScratchDir dir;
            write_files(dir, files);
            // The plan counts calls from 1, k from 0: k = 2 with fault 5 gives "any:3:5".
            const std::string plan = "any:" + std::to_string(k + 1) + ":" + fault_text(fault);
            const TracedRun traced = run_traced(program, arguments, in_folder(dir.path()), plan);
            // An assertion, not an expectation: it returns before calls[k] is read past the end of
            // a shorter trace.
            ASSERT_GT(traced.calls.size(), k);
            EXPECT_EQ(traced.calls[k].service, call.service);
            EXPECT_TRUE(traced.calls[k].failed);

            const FaultOutcome want = expected(k, fault);
            const FaultOutcome found = outcome_of(traced.run, dir);
            EXPECT_EQ(found.status, want.status);
            EXPECT_EQ(found.report, want.report);
            EXPECT_EQ(shown(found.console), shown(want.console));
            expect_files(found.files, want.files);
        }
    }
}

}  // namespace textio::testing
