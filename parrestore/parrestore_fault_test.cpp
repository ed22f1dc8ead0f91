// parrestore with each of its system calls failing in turn, and with its unchecked
// failure lines failing too.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "parrestore/messages.h"
#include "tests/support/fault_runs.h"
#include "tests/support/test_support.h"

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

struct Outcome {
    int status;
    std::string console;  // before the report
    int report;           // the report's code, or -1
    Files files;
};

// The outcome that a failure of call k must have, worked out from the run without it.
Outcome expected_outcome(const TracedRun& good, const Files& good_files, size_t k, int error) {
    long blocks_out = 0;
    int output_handle = -1;
    bool after_create = false;
    for (size_t i = 0; i < k; ++i) {
        const SystemCall& call = good.calls[i];
        if (call.service == "create") after_create = true;
        if (call.service == "query" && after_create && output_handle < 0) output_handle = call.handle;
        if (call.service == "write" && call.handle == output_handle) ++blocks_out;
    }
    const SystemCall& failing = good.calls[k];
    const int code = expected_code(failing.service, error);
    const Files input_only{{"in.txt", good_files.at("in.txt")}};
    const std::string& whole = good_files.at("out.txt");

    if (failing.service == "query") return Outcome{0, good.run.output, -1, good_files};
    if (failing.service == "open") return Outcome{1, title_line + "can't open in.txt\r\n", -1, input_only};
    if (failing.service == "create") return Outcome{2, title_line + "can't write out.txt\r\n", -1, input_only};
    if (failing.service == "write" && failing.handle == 1)
        return Outcome{0, "", -1, good_files};  // all console text goes out at the stop
    Files files = input_only;
    bool output_complete = failing.service == "close" && failing.handle == output_handle;
    files["out.txt"] = output_complete ? whole : whole.substr(0, static_cast<size_t>(blocks_out * 128));
    return Outcome{code, title_line, code, files};
}

TEST(ParrestoreFaults, EveryCallFailingInTurn) {
    const std::string input = sample_input();
    const std::vector<std::string> arguments{"in.txt", "out.txt", "60"};
    ScratchDir good_dir;
    good_dir.write("in.txt", input);
    const TracedRun good = run_traced(program, arguments, in_folder(good_dir.path()));
    ASSERT_EQ(good.run.status, 0);
    const Files good_files = good_dir.entries();
    ASSERT_GT(good_files.at("out.txt").size(), 3 * 128u);

    for_each_fault(good.calls, [&](size_t k, int error, const std::string& fault) {
        const SystemCall& call = good.calls[k];
        ScratchDir dir;
        dir.write("in.txt", input);
        const TracedRun traced = run_traced(program, arguments, in_folder(dir.path()), fault);
        ASSERT_GT(traced.calls.size(), k);
        EXPECT_EQ(traced.calls[k].service, call.service);
        EXPECT_TRUE(traced.calls[k].failed);

        Outcome expected = expected_outcome(good, good_files, k, error);
        auto [console, report] = split_report(traced.run.output);
        EXPECT_EQ(traced.run.status, expected.status);
        EXPECT_EQ(report, expected.report);
        EXPECT_EQ(shown(console), shown(expected.console));
        expect_files(dir.entries(), expected.files);
    });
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
        for (int error : {EIO, ENOSPC, 0}) {
            SCOPED_TRACE(std::string(c.name) + ", console write fails with " + fault_text(error));
            ScratchDir dir;
            dir.write("in.txt", "text\r\n");
            RunOptions options = in_folder(dir.path());
            options.output_file = "/dev/null";
            // The first console write is the title, the second the failure line.
            const TracedRun traced = run_traced(program, c.arguments, options, "write:2:" + fault_text(error));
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
