// The place of every check of both main routines: a failure made in the statement before
// each check is reported by that check, and addr2line finds that check's line one byte
// before the place that the report names. The lines are looked up in the sources, so the
// table needs no change when the sources move.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/bytes.h"
#include "tests/support/fault_runs.h"
#include "tests/support/report.h"
#include "tests/support/running.h"
#include "tests/support/scratch.h"

namespace textio {
namespace {

using testing::RunOptions;
using testing::ScratchDir;
using testing::shown;
using testing::SystemCall;

struct Program {
    std::string faulty;  // the program of the test build, with the fault seam
    std::string source;  // its main routine
};
const Program parsplit{PARSPLIT_FAULTY_PATH, PAR_SOURCE_DIR "/parsplit/main.cpp"};
const Program parrestore{PARRESTORE_FAULTY_PATH, PAR_SOURCE_DIR "/parrestore/main.cpp"};

std::vector<std::string> lines_of(const std::string& path) {
    std::istringstream text(testing::read_file(path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

bool is_check(const std::string& line) { return line.find("check_io();") != std::string::npos; }

bool continues_a_write(const std::string& line) {
    for (const char* call : {"write_text(", "end_line(", "finish_write("})
        if (line.find(call) != std::string::npos) return true;
    return false;
}

// The line (from 1) of the check that follows the nth line that holds the statement, and
// the rest of its write statement if it is one; 0 if no check follows there.
int check_after(const std::string& source, const std::string& statement, int nth) {
    const std::vector<std::string> lines = lines_of(source);
    size_t at = 0;
    for (int seen = 0; at < lines.size(); ++at)
        if (lines[at].find(statement) != std::string::npos && ++seen == nth) break;
    for (++at; at < lines.size() && continues_a_write(lines[at]); ++at) {
    }
    return at < lines.size() && is_check(lines[at]) ? static_cast<int>(at) + 1 : 0;
}

std::set<int> all_checks(const std::string& source) {
    const std::vector<std::string> lines = lines_of(source);
    std::set<int> checks;
    for (size_t at = 0; at < lines.size(); ++at)
        if (is_check(lines[at])) checks.insert(static_cast<int>(at) + 1);
    return checks;
}

// The line that addr2line finds for the byte before the report's place: "FILE:LINE".
std::string line_of_report(const std::string& program, const std::string& output) {
    const std::optional<unsigned long> address = testing::report_address(output);
    return address ? testing::source_line(ADDR2LINE_PATH, program, *address - 1) : "no report";
}

struct Site {
    const Program* program;
    const char* statement;  // the statement in the main routine whose call fails
    int nth;                // its nth appearance in the source
    std::vector<std::string> words;
    std::string input;      // the bytes of in.txt
    bool terminal;          // the console a terminal, so that each statement writes it out
    const char* service;    // the call that fails: the call-th of this service (from 1; 0:
    bool on_console;        // the last), counting only those on the console (handle 1) if
    int call;               // on_console is set
};

const std::vector<std::string> split_words{"in.txt"};
const std::vector<std::string> restore_words{"in.txt", "out.txt", "60"};
std::string repeated(const std::string& text, int count) {
    std::string all;
    for (int i = 0; i < count; ++i) all += text;
    return all;
}

const std::string one_line = "a\r\n";
// A first line that fills the output's buffer, so that its write statement writes it out.
const std::string long_line = std::string(126, 'x') + "\r\n";
const std::string empty_lines_to_128 = repeated("\r\n", 64);

const Site sites[] = {
    {&parsplit, "write_text(console_output, title);", 1, split_words, one_line, true, "write", true, 1},
    {&parsplit, "write_text(console_output, usage);", 1, {}, "", true, "write", true, 2},
    {&parsplit, "open_input(input_file);", 1, split_words, one_line, false, "open", false, 1},
    {&parsplit, "finish_write(console_output);", 1, split_words, one_line, true, "write", true, 2},
    {&parsplit, "open_output(output_file);", 1, split_words, one_line, false, "create", false, 1},
    {&parsplit, "read_line(input_file, line);", 1, split_words, one_line, false, "read", false, 1},
    // Empty lines up to the end of the first block: the end test reads the next one.
    {&parsplit, "at_end(input_file);", 1, split_words, empty_lines_to_128 + "a\r\n", false, "read", false, 2},
    {&parsplit, "write_text(output_file, line);", 1, split_words, long_line, false, "write", false, 1},
    {&parsplit, "read_line(input_file, line);", 2, split_words, "a\r\n" + std::string(200, 'b') + "\r\n", false, "read", false, 2},
    {&parsplit, "write_text(output_file, line);", 2, split_words, "a\r\n" + std::string(200, 'b') + "\r\n", false, "write", false, 1},
    {&parsplit, "close_file(output_file);", 1, split_words, one_line, false, "close", false, 1},
    {&parsplit, "write_text(console_output, confirmation);", 1, split_words, one_line, true, "write", true, 3},
    // A paragraph that ends with the first block: the end test reads the next one.
    {&parsplit, "at_end(input_file);", 2, split_words, std::string(124, 'x') + "\r\n\r\ny\r\n", false, "read", false, 2},
    {&parsplit, "close_file(input_file);", 1, split_words, one_line, false, "close", false, 2},

    {&parrestore, "write_text(console_output, title);", 1, restore_words, one_line, true, "write", true, 1},
    {&parrestore, "write_text(console_output, usage);", 1, {}, "", true, "write", true, 2},
    {&parrestore, "write_text(console_output, usage_note);", 1, {}, "", true, "write", true, 3},
    {&parrestore, "write_text(console_output, margin_needed);", 1, {"in.txt", "out.txt", "x"}, one_line, true, "write", true, 2},
    {&parrestore, "read_line(input_file, line);", 1, restore_words, one_line, false, "read", false, 1},
    {&parrestore, "write_text(output_file, line);", 1, restore_words, long_line, false, "write", false, 1},
    // A line of the margin whose empty line fills the buffer.
    {&parrestore, "if (line.length <= margin)", 1, {"in.txt", "out.txt", "200"}, std::string(125, 'x') + "\r\n", false, "write", false, 1},
    {&parrestore, "at_end(input_file);", 1, restore_words, long_line + "y\r\n", false, "read", false, 2},
    {&parrestore, "close_file(input_file);", 1, restore_words, one_line, false, "close", false, 1},
    {&parrestore, "close_file(output_file);", 1, restore_words, one_line, false, "close", false, 2},
    {&parrestore, "write_text(console_output, farewell);", 1, restore_words, one_line, true, "write", true, 0},
};

// The index (from 0) of the site's call among all calls of the run; -1 if it has none.
long index_of(const Site& site, const std::vector<SystemCall>& calls) {
    long found = -1;
    int seen = 0;
    for (size_t k = 0; k < calls.size(); ++k) {
        if (calls[k].service != site.service || (site.on_console && calls[k].handle != 1)) continue;
        if (++seen == site.call || site.call == 0) found = static_cast<long>(k);
        if (seen == site.call) break;
    }
    return site.call == 0 || seen == site.call ? found : -1;
}

TEST(ReportPlaces, EachCheckOfBothProgramsNamesItsOwnLine) {
    std::set<int> named[2];
    for (const Site& site : sites) {
        const int line = check_after(site.program->source, site.statement, site.nth);
        SCOPED_TRACE(std::string(site.statement) + " (" + std::to_string(site.nth) + ") before main.cpp:" + std::to_string(line));
        EXPECT_NE(line, 0) << "no such statement, or no check right after it";
        if (line == 0) continue;
        named[site.program == &parrestore ? 1 : 0].insert(line);

        ScratchDir good_dir;
        good_dir.write("in.txt", site.input);
        RunOptions options = testing::in_folder(good_dir.path());
        options.terminal_output = site.terminal;
        const testing::TracedRun good = testing::run_traced(site.program->faulty, site.words, options);
        const long k = index_of(site, good.calls);
        ASSERT_GE(k, 0) << "the run makes no such call";

        ScratchDir dir;
        dir.write("in.txt", site.input);
        options.folder = dir.path();
        const testing::TracedRun faulty =
            testing::run_traced(site.program->faulty, site.words, options, "any:" + std::to_string(k + 1) + ":162");
        EXPECT_EQ(testing::split_report(faulty.run.output).second, 162) << shown(faulty.run.output);
        EXPECT_EQ(line_of_report(site.program->faulty, faulty.run.output), "main.cpp:" + std::to_string(line));
    }
    EXPECT_EQ(named[0], all_checks(parsplit.source));
    EXPECT_EQ(named[1], all_checks(parrestore.source));
}

}  // namespace
}  // namespace textio
