// The stop sequence, the report and the catches, seen from outside a running program.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>

#include "textio/test_support.h"

namespace textio {
namespace {

using testing::RunOptions;
using testing::RunResult;
using testing::ScratchDir;
using testing::shown;

const std::string probe = LAYER_PROBE_PATH;

std::string hex(unsigned long value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", value);
    return text;
}

TEST(Stop, WritesOutBufferedConsoleTextAndExitsWithTheLow8Bits) {
    struct Case {
        const char* code;
        int status;
    } cases[] = {{"0", 0}, {"3", 3}, {"255", 255}, {"256", 0}, {"258", 2}, {"-1", 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        RunResult run = testing::run_program(probe, {"stop", "text", c.code});
        EXPECT_EQ(run.output, "text");
        EXPECT_EQ(run.status, c.status);
    }
}

TEST(Stop, ConsoleRedirectedToAFileGetsEverythingAtTheEnd) {
    ScratchDir dir;
    RunOptions options;
    options.output_file = dir / "console.txt";
    RunResult run = testing::run_program(probe, {"stop", std::string(200, 'z'), "4"}, options);
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(testing::read_file(dir / "console.txt"), std::string(200, 'z'));
}

TEST(RuntimeError, ReportFollowsTheConsoleTextOnItsLine) {
    struct Case {
        const char* code;
        const char* digits;
        int status;
    } cases[] = {{"2", "002", 2}, {"105", "105", 105}, {"200", "200", 200}, {"258", "002", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        RunResult run = testing::run_program(probe, {"report", c.code});
        EXPECT_EQ(shown(run.output),
                  shown(std::string("abcRuntime error ") + c.digits + " at 0012:ABCD.\r\n"));
        EXPECT_EQ(run.status, c.status);
    }
}

// The place of a failed check is the return address of check_io, counted from the start of
// the program image, so that addr2line finds the call one byte before it.
TEST(RuntimeError, CheckNamesThePlaceAfterItsCall) {
    RunResult run = testing::run_program(probe, {"check", "/nonexistent/file"});
    EXPECT_EQ(run.status, 3);
    std::smatch place;
    ASSERT_TRUE(std::regex_match(run.output, place, std::regex("Runtime error 003 at ([0-9A-F]{4}):([0-9A-F]{4})\\.\r\n")))
        << shown(run.output);
    unsigned long address = std::stoul(place[1].str() + place[2].str(), nullptr, 16);
    ScratchDir dir;
    std::string command = "addr2line -e '" + probe + "' " + hex(address - 1) + " > " + (dir / "line");
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string line = testing::read_file(dir / "line");
    EXPECT_NE(line.find("layer_probe.cpp:"), std::string::npos) << line;
}

TEST(Catches, DivisionFaultGivesReport200) {
    RunResult run = testing::run_program(probe, {"divide"});
    EXPECT_EQ(run.status, 200);
    EXPECT_TRUE(std::regex_match(run.output, std::regex("Runtime error 200 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")))
        << shown(run.output);
}

// Also in a program that was started with the interrupt ignored, as a background job.
TEST(Catches, KeyboardInterruptStopsWith255AndNoReport) {
    for (bool started_ignoring : {false, true}) {
        SCOPED_TRACE(started_ignoring);
        ScratchDir dir;
        ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
        RunOptions options;
        options.input = dir / "fifo";
        options.interrupt_ignored = started_ignoring;
        // A writer that writes nothing keeps the program's read waiting.
        int writer = open((dir / "fifo").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        testing::RunningProgram running(probe, {"wait"}, options);
        ASSERT_TRUE(running.wait_until_reading());
        running.send(SIGINT);
        RunResult run = running.finish();
        close(writer);
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.output, "waiting");
    }
}

TEST(CommandLine, ArgumentsAreJoinedBySpacesAndWordZeroIsTheProgram) {
    RunResult run = testing::run_program(probe, {"words", "a b", "\tc", "", "\x88\xa7"});
    EXPECT_EQ(run.status, 0);
    std::string program = std::filesystem::canonical(probe).string();
    EXPECT_EQ(shown(run.output),
              shown(testing::crlf_lines({"[" + program + "]", "[words]", "[a]", "[b]", "[c]", "[\x88\xa7]", "[]"})));
}

}  // namespace
}  // namespace textio
