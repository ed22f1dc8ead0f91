// parsplit with each of its system calls failing in turn: the code and exit status, the
// console up to the report, the files that are complete, the one that is cut and where.
#include <signal.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "parsplit/messages.h"
#include "tests/support/bytes.h"
#include "tests/support/fault_runs.h"
#include "tests/support/numbered_names.h"
#include "tests/support/running.h"
#include "tests/support/scratch.h"

namespace {

using namespace textio::testing;
using Files = std::map<std::string, std::string>;

const std::string program = PARSPLIT_FAULTY_PATH;

// Six paragraphs; the second fills several 128-byte blocks, and the console passes 128
// bytes during the run.
const std::string input =
    "one\r\n\r\n" + std::string(200, 'a') + "\r\n" + std::string(150, 'b') + "\r\n\r\n" +
    "three\r\nlines\r\nhere\r\n\r\n\r\nfour\r\n\r\nfive\r\n\r\nsix";

// What the run looks like when it stops at a console statement.
struct Statement {
    size_t end;       // console bytes up to the end of the statement
    int files_done;   // output files complete when it ends
};

// The console's write statements: the title line, then for each file the announcement
// and the confirmation.
std::vector<Statement> statements_of(const std::string& console) {
    std::vector<Statement> statements;
    size_t at = console.find("\r\n") + 2;
    statements.push_back({at, 0});
    for (int file = 1; at < console.size(); ++file) {
        at = console.find("... ", at) + 4;
        statements.push_back({at, file - 1});
        at = console.find("\r\n", at) + 2;
        statements.push_back({at, file});
    }
    return statements;
}

Files first_files(const Files& all, int count) {
    Files kept{{"in.txt", all.at("in.txt")}};
    for (int n = 1; n <= count; ++n) kept[numbered_name(n)] = all.at(numbered_name(n));
    return kept;
}

// The outcome that a failure of call k must have, worked out from the run without it.
FaultOutcome expected_outcome(const GoodRun& good_run, size_t k, int fault) {
    const TracedRun& good = good_run.traced;
    const Files& good_files = good_run.outcome.files;
    const std::string& console = good.run.output;
    const std::vector<Statement> statements = statements_of(console);
    auto through_announcement = [&](int file) { return console.substr(0, statements[static_cast<size_t>(2 * file - 1)].end); };

    int creates = 0;
    int output_handle = -1;
    long blocks_out = 0;
    long console_written = 0;
    for (size_t i = 0; i < k; ++i) {
        const SystemCall& call = good.calls[i];
        if (call.service == "create") ++creates, blocks_out = 0, output_handle = static_cast<int>(call.value);
        if (call.service == "write" && call.handle == output_handle) ++blocks_out;
        if (call.service == "write" && call.handle == 1) console_written += call.bytes;
        if (call.service == "close" && call.handle == output_handle) output_handle = -1;
    }
    const SystemCall& failing = good.calls[k];
    const int code = expected_code(fault);
    const Files none = first_files(good_files, 0);

    if (failing.service == "query") return FaultOutcome{0, console, -1, good_files};
    if (failing.service == "open") return FaultOutcome{code, console.substr(0, statements[0].end), code, none};
    if (failing.service == "create")
        return FaultOutcome{code, through_announcement(creates + 1), code, first_files(good_files, creates)};
    if (failing.service == "close" && failing.handle != output_handle)
        return FaultOutcome{code, console, code, good_files};  // the input, at the end

    if (failing.service == "write" && failing.handle == 1) {
        if (k + 1 == good.calls.size()) {
            // The last console text goes out in the stop sequence, where failures are ignored.
            return FaultOutcome{0, console.substr(0, static_cast<size_t>(console_written)), -1, good_files};
        }
        // The block is lost; the run stops after the statement that filled it.
        const size_t lost_end = static_cast<size_t>(console_written + failing.bytes);
        for (const Statement& statement : statements) {
            if (statement.end >= lost_end) {
                std::string shown_text = console.substr(0, static_cast<size_t>(console_written)) +
                                         console.substr(lost_end, statement.end - lost_end);
                return FaultOutcome{code, shown_text, code, first_files(good_files, statement.files_done)};
            }
        }
    }

    if (output_handle < 0) {
        // A read for the end test after a file was closed.
        const int done = creates;
        return FaultOutcome{code, console.substr(0, statements[static_cast<size_t>(2 * done)].end), code, first_files(good_files, done)};
    }
    // While file `creates` is open: a read, a write or its close.
    Files files = first_files(good_files, creates - 1);
    const std::string& whole = good_files.at(numbered_name(creates));
    files[numbered_name(creates)] = failing.service == "close" ? whole : whole.substr(0, static_cast<size_t>(blocks_out * 128));
    return FaultOutcome{code, through_announcement(creates), code, files};
}

TEST(ParsplitFaults, EveryCallFailingInTurn) {
    const Files inputs{{"in.txt", input}};
    const GoodRun good = run_without_faults(program, {"in.txt"}, inputs);
    ASSERT_EQ(good.outcome.status, 0);
    ASSERT_EQ(good.outcome.files.size(), 7u);
    ASSERT_GT(good.traced.run.output.size(), 128u);
    expect_each_fault(program, {"in.txt"}, inputs, good,
                      [&](size_t k, int fault) { return expected_outcome(good, k, fault); });
}

// A keyboard interrupt that comes just before a close is taken in the close, before the
// file is closed: the run ends by its signal there, the file written out but not
// confirmed, and nothing after it begun.
TEST(ParsplitFaults, AnInterruptJustBeforeACloseStopsTheRunThere) {
    // The seam raises SIGINT, which the C run time of Windows takes for itself; there the
    // console's events are sent by the test aid (the Wine tests of the control events).
    if (windows_programs()) GTEST_SKIP() << "the seam's interrupt is a POSIX signal";
    ScratchDir dir;
    dir.write("in.txt", "a\r\n\r\nb\r\n");
    const TracedRun traced = run_traced(program, {"in.txt"}, in_folder(dir.path()), "close:1:interrupt");
    EXPECT_EQ(traced.run.status, 1000 + SIGINT);
    EXPECT_EQ(shown(traced.run.output), shown(std::string(parsplit::messages::title) + "\r\nopening 00000001.txt... "));
    expect_files(dir.entries(), {{"in.txt", "a\r\n\r\nb\r\n"}, {"00000001.txt", "a\r\n\r\n"}});
}

}  // namespace
