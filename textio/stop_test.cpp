// The stop sequence, the report and the catches, seen from outside a running program.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/bytes.h"
#include "tests/support/report.h"
#include "tests/support/running.h"
#include "tests/support/scratch.h"
#include "tests/support/waits.h"

namespace textio {
namespace {

using namespace textio::testing;

const std::string probe = LAYER_PROBE_PATH;

// The line of the probe's source that holds the text first: "layer_probe.cpp:LINE".
std::string probe_line_of(const std::string& text) {
    std::istringstream lines(testing::read_file(LAYER_PROBE_SOURCE));
    int number = 1;
    for (std::string line; std::getline(lines, line); ++number)
        if (line.find(text) != std::string::npos) return "layer_probe.cpp:" + std::to_string(number);
    return "no line holds " + text;
}

// The line of the probe's source that addr2line finds for this address of the probe.
std::string probe_line_at(unsigned long address) { return testing::source_line(ADDR2LINE_PATH, probe, address); }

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
    testing::expect_report(run, 3, "");
    const std::optional<unsigned long> address = testing::report_address(run.output);
    ASSERT_TRUE(address) << shown(run.output);
    EXPECT_EQ(probe_line_at(*address - 1), probe_line_of("// the check of \"check\""));
}

// What a division by zero does is the processor's. Where it faults (x86, s390x), the
// catch ends the program with report 200 at the faulting instruction; where the compiler's
// division routine raises the fault itself (32-bit ARM), with report 200 at 0000:0000.
// Where the processor gives a value and no fault (aarch64 0, riscv64 -1), the program
// goes on with that value: the layer promises nothing more there.
TEST(Catches, DivisionByZeroGivesWhatTheProcessorDoes) {
    RunResult run = testing::run_program(probe, {"divide"});
#if defined(__x86_64__) || defined(__i386__) || defined(__s390x__)
    testing::expect_report(run, 200, "");
    const std::optional<unsigned long> address = testing::report_address(run.output);
    ASSERT_TRUE(address) << shown(run.output);
    EXPECT_EQ(probe_line_at(*address), probe_line_of("/ divisor"));
#elif defined(__arm__)
    EXPECT_EQ(run.status, 200);
    EXPECT_EQ(shown(run.output), shown("Runtime error 200 at 0000:0000.\r\n"));
#elif defined(__aarch64__)
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(shown(run.output), shown("0\r\n"));
#elif defined(__riscv)
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(shown(run.output), shown("-1\r\n"));
#else
    GTEST_SKIP() << "what a division by zero gives on this processor is not known to this test: " << shown(run.output);
#endif
}

// The signal of a division fault that the program sends itself is its own fault, as when
// its division routine raises it: report 200, with no instruction to name.
TEST(Catches, ADivisionFaultSignalFromTheProgramItselfGivesReport200) {
    for (const char* call : {"raise", "kill", "queue"}) {
        SCOPED_TRACE(call);
        RunResult run = testing::run_program(RAISING_PROBE_PATH, {call});
        EXPECT_EQ(run.status, 200);
        EXPECT_EQ(shown(run.output), shown("Runtime error 200 at 0000:0000.\r\n"));
    }
}

// The probe waits in a read of a FIFO whose writer writes nothing yet.
struct WaitingProbe {
    ScratchDir dir;
    int writer = -1;
    std::unique_ptr<testing::RunningProgram> running;

    explicit WaitingProbe(RunOptions options = {}, const char* mode = "wait") {
        EXPECT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
        writer = open((dir / "fifo").c_str(), O_RDWR | O_CLOEXEC);
        options.input = dir / "fifo";
        running = std::make_unique<testing::RunningProgram>(probe, std::vector<std::string>{mode}, options);
        EXPECT_TRUE(running->wait_until_reading());
    }
    ~WaitingProbe() { close(writer); }
    RunResult finish_with_input(const std::string& bytes) {
        EXPECT_EQ(write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(writer);
        writer = -1;
        return running->finish();
    }
};

// A signal sent to the probe while it waits for its input, and how the run ends.
struct SignalWhileWaiting {
    const char* name;
    int signal_number;
    bool interrupt_ignored;  // started with the interrupt ignored; its input then ends it
    int status;
    const char* output;
};

const SignalWhileWaiting signals_while_waiting[] = {
    // After the stop sequence the run ends by the signal itself, so that a shell running
    // the program in a loop or a script stops too (it sees 128 + 2); a stop(255) of the
    // program's own is a plain exit status.
    {"KeyboardInterruptStopsAndEndsTheRunByItsSignalWithNoReport", SIGINT, false, 1000 + SIGINT, "waiting"},
    // A shell starts the background jobs of a script with the interrupt ignored; such a
    // program leaves it ignored and runs to its end.
    {"AKeyboardInterruptIgnoredAtTheStartStaysIgnored", SIGINT, true, 0, "waiting"},
    // The signal of a division fault sent by another process is no fault of the program:
    // it ends the program as the signal does: no stop sequence, no report, and the
    // console text still buffered for the pipe is lost with the process.
    {"ADivisionFaultSignalFromOutsideEndsTheProgramByThatSignal", SIGFPE, false, 1000 + SIGFPE, ""},
};

class SignalToAWaitingProbe : public ::testing::TestWithParam<SignalWhileWaiting> {};

TEST_P(SignalToAWaitingProbe, EndsTheRunAsTheSignalSays) {
    SKIP_WHERE_CALLS_UNSEEN();
    const SignalWhileWaiting& c = GetParam();
    RunOptions options;
    options.interrupt_ignored = c.interrupt_ignored;
    WaitingProbe waiting(options);
    waiting.running->send(c.signal_number);
    RunResult run = c.interrupt_ignored ? waiting.finish_with_input("x\r\n") : waiting.running->finish();
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.output, c.output);
}

void PrintTo(const SignalWhileWaiting& c, std::ostream* out) { *out << c.name; }

std::string case_name(const ::testing::TestParamInfo<SignalWhileWaiting>& param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P(Catches, SignalToAWaitingProbe, ::testing::ValuesIn(signals_while_waiting), case_name);

// A Ctrl-C reaches the shell and the program that it runs, as a terminal sends it to its
// foreground process group. bash waits for the program and goes on with its loop if the
// program ended with an exit status, taking it that the program dealt with the
// interrupt; it stops only where the program ended by the signal.
TEST(Catches, AKeyboardInterruptStopsTheShellLoopThatRunsTheProgram) {
    ScratchDir dir;
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    const int writer = open((dir / "fifo").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    RunOptions options;
    options.input = dir / "fifo";
    options.terminal_output = true;
    options.host_program = true;
    // setsid makes the shell the leader of a process group of its own. The shell runs the
    // probe as the tests run every program: under a cross build's emulator, there.
    const std::string emulator = testing::emulator_command();
    const std::string run_probe = (emulator.empty() ? "" : emulator + " ") + "\"$0\" wait";
    testing::RunningProgram shell("/usr/bin/setsid",
                                  {"bash", "-c", "for n in 1 2; do " + run_probe + "; done; echo after", probe},
                                  options);
    ASSERT_EQ(shell.read_some(7), "waiting");
    kill(-shell.pid(), SIGINT);
    RunResult run = shell.finish_within(testing::run_hang_limit);
    close(writer);
    EXPECT_EQ(run.status, 1000 + SIGINT);
    EXPECT_EQ(run.output, "");
}

// Console text waits in a pipe that nobody reads, so the stop sequence sits in its write.
// Each interrupt that comes then starts the sequence anew: none stays pending or
// blocked, the run ends by the interrupt's signal with no report even when a run-time
// error began the sequence, and once the pipe is read the text is there once.
TEST(Catches, AnInterruptDuringTheStopSequenceStartsItAnew) {
    SKIP_WHERE_EMULATED("/proc/PID/status shows the signals that the emulator blocks and holds, not the program's");
    const std::string full_pipe(4096, 'p');
    struct Case {
        std::vector<std::string> words;
        std::string text;
    } cases[] = {
        {{"stop", "text", "3"}, "text"},
        {{"report", "2"}, "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[0]);
        RunOptions options;
        options.pipe_size = 4096;
        options.pipe_prefill = full_pipe;
        testing::RunningProgram running(probe, c.words, options);
        ASSERT_TRUE(running.wait_until_writing());
        for (int interrupt = 0; interrupt < 3; ++interrupt) {
            ASSERT_TRUE(running.send_and_wait(SIGINT));
            ASSERT_TRUE(running.wait_until_writing());
            EXPECT_FALSE(running.signal_blocked_or_pending(SIGINT));
        }
        RunResult run = running.finish();
        EXPECT_EQ(run.status, 1000 + SIGINT);
        EXPECT_EQ(shown(run.output), shown(full_pipe + c.text));
    }
}

}  // namespace
}  // namespace textio
