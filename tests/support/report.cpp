/*
 * Takes apart the run-time error report that ends a console text, and turns a program address into
 * a source line. Splitting, expecting and address lookup share one regular expression search, so
 * they agree on what counts as a report. The source line comes from addr2line, run through a
 * shell.
 */
#include "tests/support/report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

#include "tests/support/bytes.h"

namespace textio::testing {

namespace {

// The report as the programs write it, last on the console: its code, then its place as
// segment and offset.
struct FoundReport {
    size_t position;
    int code;
    unsigned long address;
};

std::optional<FoundReport> found_report(const std::string& output) {
    static const std::regex report("Runtime error ([0-9]{3}) at ([0-9A-F]{4}):([0-9A-F]{4})\\.\r\n$");
    std::smatch found;
    if (!std::regex_search(output, found, report)) return std::nullopt;
    // The digits of segment and offset are joined, not added as in real mode: 0012:ABCD gives
    // 0x0012ABCD.
    return FoundReport{static_cast<size_t>(found.position(0)), std::stoi(found[1].str()),
                       std::stoul(found[2].str() + found[3].str(), nullptr, 16)};
}

}  // namespace

std::pair<std::string, int> split_report(const std::string& output) {
    const std::optional<FoundReport> report = found_report(output);
    // A matched code has three digits, 000 to 999, so -1 cannot be mistaken for one.
    if (!report) return {output, -1};
    return {output.substr(0, report->position), report->code};
}

void expect_report(const RunResult& run, int code, const std::string& console_before) {
    EXPECT_EQ(run.status, code);
    const auto [before, found] = split_report(run.output);
    EXPECT_EQ(found, code) << shown(run.output);
    EXPECT_EQ(shown(before), shown(console_before));
}

std::optional<unsigned long> report_address(const std::string& output) {
    const std::optional<FoundReport> report = found_report(output);
    if (!report) return std::nullopt;
    return report->address;
}

std::string source_line(const std::string& addr2line, const std::string& program, unsigned long address) {
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%lx", address);
    const std::string command = addr2line + " -e '" + program + "' " + hex;
    FILE* found = popen(command.c_str(), "r");
    if (found == nullptr) return "";
    char text[4096] = {};
    const bool read = std::fgets(text, sizeof text, found) != nullptr;
    pclose(found);
    std::string where = read ? text : "";
    // fgets keeps the line end, which would otherwise stay in the result.
    if (!where.empty() && where.back() == '\n') where.pop_back();
    where = std::regex_replace(where, std::regex(" \\(discriminator [0-9]+\\)"), "");
    // Cutting after the last slash makes /src/textio/a.cpp:12 into a.cpp:12, whatever folder the
    // program was built in.
    const size_t slash = where.rfind('/');
    return slash == std::string::npos ? where : where.substr(slash + 1);
}

}  // namespace textio::testing
