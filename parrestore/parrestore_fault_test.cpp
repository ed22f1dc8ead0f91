// parrestore with each of its system calls failing in turn, and with its unchecked
// failure lines failing too.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "parrestore/messages.h"
#include "tests/support/fault_runs.h"
#include "tests/support/running.h"
#include "tests/support/scratch.h"

namespace {

using namespace textio::testing;
using Files = std::map<std::string, std::string>;

const std::string program = PARRESTORE_FAULTY_PATH;

const std::string title_line = std::string(parrestore::messages::title) + "\r\n";

// Enough text for several blocks of input and of output.
std::string sample_input() {
    std::string text;
    for (int n = 0; n < 12; ++n) text += std::string(static_cast<size_t>(30 + n * 7), static_cast<char>('a' + n)) + "\r\n";
    return text;
}

// The outcome that a failure of call k must have, worked out from the run without it.
FaultOutcome expected_outcome(const GoodRun& good_run, size_t k, int fault) {
    const TracedRun& good = good_run.traced;
    const Files& good_files = good_run.outcome.files;
    long blocks_out = 0;
    int output_handle = -1;
    for (size_t i = 0; i < k; ++i) {
        const SystemCall& call = good.calls[i];
        if (call.service == "create") output_handle = static_cast<int>(call.value);
        if (call.service == "write" && call.handle == output_handle) ++blocks_out;
    }
    const SystemCall& failing = good.calls[k];
    const int code = expected_code(fault);
    const Files input_only{{"in.txt", good_files.at("in.txt")}};
    const std::string& whole = good_files.at("out.txt");

    if (failing.service == "query") return FaultOutcome{0, good.run.output, -1, good_files};
    if (failing.service == "open") return FaultOutcome{1, title_line + "can't open in.txt\r\n", -1, input_only};
    if (failing.service == "create") return FaultOutcome{2, title_line + "can't write out.txt\r\n", -1, input_only};
    if (failing.service == "write" && failing.handle == 1)
        return FaultOutcome{0, "", -1, good_files};  // all console text goes out at the stop
    Files files = input_only;
    bool output_complete = failing.service == "close" && failing.handle == output_handle;
    files["out.txt"] = output_complete ? whole : whole.substr(0, static_cast<size_t>(blocks_out * 128));
    return FaultOutcome{code, title_line, code, files};
}

TEST(ParrestoreFaults, EveryCallFailingInTurn) {
    const Files inputs{{"in.txt", sample_input()}};
    const std::vector<std::string> arguments{"in.txt", "out.txt", "60"};
    const GoodRun good = run_without_faults(program, arguments, inputs);
    ASSERT_EQ(good.outcome.status, 0);
    ASSERT_GT(good.outcome.files.at("out.txt").size(), 3 * 128u);
    expect_each_fault(program, arguments, inputs, good,
                      [&](size_t k, int fault) { return expected_outcome(good, k, fault); });
}

// An output that is a character device gets every line at once, as a console does: the
// create itself says that its handle is a device, and no query follows it.
TEST(ParrestoreFaults, ADeviceOutputGetsEveryLineAtOnce) {
    ScratchDir dir;
    dir.write("in.txt", "one\r\n" + std::string(70, 'x') + "\r\n");
    const std::string device = windows_programs() ? "NUL" : "/dev/null";
    const TracedRun traced = run_traced(program, {"in.txt", device, "60"}, in_folder(dir.path()));
    EXPECT_EQ(traced.run.status, 0);
    int output_handle = -1;
    std::vector<long> writes;
    for (const SystemCall& call : traced.calls) {
        if (call.service == "create") {
            EXPECT_TRUE(call.device);
            output_handle = static_cast<int>(call.value);
        }
        if (call.service == "query") {
            EXPECT_NE(call.handle, output_handle);
        }
        if (call.service == "write" && call.handle == output_handle) writes.push_back(call.bytes);
    }
    // The short line and the empty line after it, then the long line.
    EXPECT_EQ(writes, (std::vector<long>{5, 2, 72}));
}

// On a console device every line goes out at once, so the failure lines really fail; the
// exit status still tells which file could not be used.
TEST(ParrestoreFaults, FailingFailureLinesKeepTheirExitStatus) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int status;
    } cases[] = {
        {"input missing", {"missing.txt", "out.txt", "60"}, 1},
        {"output in a missing folder", {"in.txt", "nofolder/out.txt", "60"}, 2},
    };
    for (const Case& c : cases) {
        for (int fault : {162, 101, 0}) {
            SCOPED_TRACE(std::string(c.name) + ", console write fails with " + fault_text(fault));
            ScratchDir dir;
            dir.write("in.txt", "text\r\n");
            RunOptions options = in_folder(dir.path());
            options.output_file = "/dev/null";
            // The first console write is the title, the second the failure line.
            const TracedRun traced = run_traced(program, c.arguments, options, "write:2:" + fault_text(fault));
            EXPECT_EQ(traced.run.status, c.status);
            ASSERT_GE(traced.calls.size(), 2u);
            bool failure_line_failed = false;
            for (const SystemCall& call : traced.calls) failure_line_failed |= call.failed && call.handle == 1;
            EXPECT_TRUE(failure_line_failed);
            expect_files(dir.entries(), {{"in.txt", "text\r\n"}});
        }
    }
}

}  // namespace
