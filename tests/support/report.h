// The run-time error report at the end of a console text: its code, its place, and the
// source line that the place stands for.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "tests/support/running.h"

namespace textio::testing {

// Console text that ends in a run-time error report: the text before the report, and the
// report's code (-1 when there is no report at the end).
std::pair<std::string, int> split_report(const std::string& output);

// Adds a test failure unless the run ended with the report of this code, as its exit
// status too, after this console text.
void expect_report(const RunResult& run, int code, const std::string& console_before);

// The address that the place of the report at the end of a console text stands for
// (SSSS:OOOO read as one hexadecimal number); none where the text ends in no report.
std::optional<unsigned long> report_address(const std::string& output);

// The source line that addr2line (this program of it) finds for an address of the
// program: "FILE:LINE", the file without its folders; empty when it finds none.
std::string source_line(const std::string& addr2line, const std::string& program, unsigned long address);

}  // namespace textio::testing
