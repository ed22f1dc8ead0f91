// Both programs where the system answers in ways that the ordinary runs never meet: a
// console or an input in non-blocking mode, a file-size limit, output names that reach
// a FIFO, a running program, a file on a read-only file system or a dangling symbolic
// link, and more command words than 16 bits count.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/bytes.h"
#include "tests/support/numbered_names.h"
#include "tests/support/report.h"
#include "tests/support/running.h"
#include "tests/support/scratch.h"
#include "tests/support/waits.h"

namespace textio {
namespace {

using namespace textio::testing;

const std::string parsplit = PARSPLIT_PATH;
const std::string parrestore = PARRESTORE_PATH;
const std::string probe = LAYER_PROBE_PATH;

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string paragraphs(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "line " + std::to_string(i) + "\r\n\r\n";
    return text;
}

std::string announcements(int count) {
    std::string text;
    for (int n = 1; n <= count; ++n) text += "opening " + testing::numbered_name(n) + "... OK\r\n";
    return text;
}

// A console in non-blocking mode whose reader comes late is no failure: a full pipe is
// waited for, and a terminal or a socket that takes part of the bytes gets the rest;
// nothing is dropped and nothing counts as a full disk.
TEST(NonBlocking, AConsoleWhoseReaderComesLateTakesEverything) {
    enum class Console { pipe, terminal, socket };
    for (Console console : {Console::pipe, Console::terminal, Console::socket}) {
        SCOPED_TRACE(static_cast<int>(console));
        ScratchDir dir;
        dir.write("in.txt", paragraphs(5000));
        RunOptions options = in_folder(dir.path());
        options.nonblocking_output = true;
        options.pipe_size = console == Console::pipe ? 4096 : 0;
        options.terminal_output = console == Console::terminal;
        options.socket_output = console == Console::socket;
        testing::RunningProgram running(parsplit, {"in.txt"}, options);
        // It can wait only for room on its console, once that is full.
        ASSERT_TRUE(running.wait_until_waiting());
        RunResult run = running.finish();
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(ends_with(run.output, announcements(5000))) << shown(run.output.substr(run.output.size() - 200));
        EXPECT_EQ(dir.entries().size(), 5001u);
    }
}

// The report goes out a byte at a time after the console's buffer: the title fills the
// non-blocking pipe to the last byte, so each of the report's writes meets a full pipe
// and waits, and the report arrives whole.
TEST(NonBlocking, AReportToAFullConsoleArrivesWhole) {
    ScratchDir dir;
    RunOptions options = in_folder(dir.path());
    options.nonblocking_output = true;
    options.pipe_size = 4096;
    options.pipe_prefill = std::string(4096 - 45, '.');
    testing::RunningProgram running(parsplit, {"missing.txt"}, options);
    ASSERT_TRUE(running.wait_until_waiting());
    RunResult run = running.finish();
    EXPECT_EQ(run.status, 2);
    auto [before, code] = split_report(run.output);
    EXPECT_EQ(code, 2);
    EXPECT_EQ(before.size(), 4096u) << shown(before.substr(4096 - 45));
    EXPECT_TRUE(ends_with(run.output, ".\r\n")) << shown(run.output.substr(4096 - 45));
}

TEST(NonBlocking, AnInputThatHasNoBytesYetIsWaitedFor) {
    ScratchDir dir;
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    int writer = open((dir / "fifo").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    RunOptions options;
    options.input = dir / "fifo";
    options.nonblocking_input = true;
    testing::RunningProgram running(probe, {"echo"}, options);
    ASSERT_TRUE(running.wait_until_waiting());
    ASSERT_EQ(write(writer, "late\r\n", 6), 6);
    close(writer);
    RunResult run = running.finish();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(shown(run.output), shown("late\r\n"));
}

// The byte count of the write that the program waits in, from /proc/PID/syscall: the
// call's number, then its arguments in hexadecimal; 0 in another call.
unsigned long waiting_write_count(pid_t pid) {
    std::istringstream fields(testing::read_file("/proc/" + std::to_string(pid) + "/syscall"));
    long call = -1;
    std::string handle, buffer, count;
    fields >> call >> handle >> buffer >> count;
    return call == SYS_write && !count.empty() ? std::stoul(count, nullptr, 16) : 0;
}

// A signal that comes while a write to the console terminal waits with part of its bytes
// taken does not cut the write: the rest follows once the terminal is read. The keyboard
// interrupt is taken after it and ends the run at the end of a console statement; a
// SIGALRM of someone else's changes nothing.
TEST(SignalDuringAConsoleWrite, TheWriteGoesOnToItsEnd) {
    SKIP_WHERE_EMULATED("the test waits for the signals that the program holds and the count of its write in /proc, which show the emulator's");
    struct Case {
        const char* what;
        int signal_number;
        int status;
    } cases[] = {
        {"a keyboard interrupt", SIGINT, 1000 + SIGINT},
        {"an alarm from outside", SIGALRM, 0},
    };
    const int count = 5000;
    const std::string whole = announcements(count);
    // Each announcement goes out in two statements: "opening NAME... " and "OK".
    const unsigned long statements[] = {24, 4};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        dir.write("in.txt", paragraphs(count));
        RunOptions options = in_folder(dir.path());
        options.terminal_output = true;
        testing::RunningProgram running(parsplit, {"in.txt"}, options);
        // The terminal fills, and the program waits in a write. A SIGALRM ends the call that
        // has taken part of its bytes, and the program waits in a write of the rest; until
        // it does, a few bytes are read to let the writes on.
        std::string early;
        bool waits_for_the_rest = false;
        for (int tries = 0; tries < 500 && !waits_for_the_rest; ++tries) {
            ASSERT_TRUE(running.wait_until_writing());
            ASSERT_TRUE(running.send_and_wait(SIGALRM));
            ASSERT_TRUE(running.wait_until_writing());
            const unsigned long left = waiting_write_count(running.pid());
            waits_for_the_rest = left != 0 && std::find(std::begin(statements), std::end(statements), left) == std::end(statements);
            if (!waits_for_the_rest) early += running.read_some(64);
        }
        ASSERT_TRUE(waits_for_the_rest);
        ASSERT_TRUE(running.send_and_wait(c.signal_number));
        RunResult run = running.finish();
        run.output = early + run.output;
        EXPECT_EQ(run.status, c.status);
        // The title line, then the announcements.
        const size_t title_end = run.output.find("\r\n");
        ASSERT_NE(title_end, std::string::npos);
        const std::string announced = run.output.substr(title_end + 2);
        const size_t differs = static_cast<size_t>(
            std::mismatch(announced.begin(), announced.end(), whole.begin(), whole.end()).first - announced.begin());
        const std::string around = shown(announced.substr(differs > 60 ? differs - 60 : 0, 90));
        ASSERT_GE(whole.size(), announced.size());
        ASSERT_EQ(differs, announced.size()) << "another byte than a whole run's: " << around;
        if (c.status == 0) {
            EXPECT_EQ(announced.size(), whole.size()) << "cut: " << around;
        } else {
            EXPECT_TRUE(ends_with(announced, "... ") || ends_with(announced, "OK\r\n")) << "cut: " << around;
        }
    }
}

// Past the limit a write fails as on a full disk, with the report, instead of ending the
// program by a signal. The system takes a write up to the limit, so a limit that is no
// multiple of 128 bytes cuts the output inside a block, at the limit itself.
TEST(FileSizeLimit, AWritePastItIsADiskFull) {
    ScratchDir input_dir;
    std::string input;
    while (input.size() < 300000) input += std::string(70, 'w') + "\r\n";
    input_dir.write("in.txt", input);
    for (long limit : {100L * 512, 1000L}) {
        SCOPED_TRACE(limit);
        ScratchDir dir;
        RunOptions options = in_folder(dir.path());
        options.file_size_limit = limit;
        RunResult run = testing::run_program(parrestore, {input_dir / "in.txt", "out.txt", "60"}, options);
        EXPECT_EQ(run.status, 101);
        EXPECT_EQ(split_report(run.output).second, 101) << shown(run.output);
        const std::string out = testing::read_file(dir / "out.txt");
        EXPECT_EQ(out.size(), static_cast<size_t>(limit));
        // Every line is longer than the margin, so the output is the input, cut.
        EXPECT_TRUE(out == input.substr(0, out.size()));
    }
}

struct OutputName {
    const char* what;
    std::function<void(const ScratchDir&, const std::string& name)> make;
};

// Names that the output must not be made from: each is refused before it is opened, and
// left as it was.
const OutputName refused_names[] = {
    {"a FIFO that nobody may write", [](const ScratchDir& dir, const std::string& name) {
         ASSERT_EQ(mkfifo((dir / name).c_str(), 0444), 0);
     }},
    {"a running program that nobody may write", [](const ScratchDir& dir, const std::string& name) {
         std::filesystem::copy_file("/bin/sleep", dir / name);
         ASSERT_EQ(chmod((dir / name).c_str(), 0555), 0);
     }},
};

// What a refused name leaves to be compared: its type, its mode and, for a file, its bytes.
std::string left_as(const std::string& path) {
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) return "missing";
    std::string what = std::to_string(status.st_mode);
    if (S_ISREG(status.st_mode)) what += " " + testing::read_file(path);
    return what;
}

// Keeps a copy of sleep running from the folder while the test runs, for the running
// program case.
struct RunningCopy {
    pid_t pid = -1;
    explicit RunningCopy(const std::string& path) {
        if (access(path.c_str(), X_OK) != 0 || !std::filesystem::is_regular_file(path)) return;
        // Spawned, not forked: the child of a fork in a test that has other threads could
        // find a lock held (the allocator's) before its exec.
        std::string program = path;
        std::string seconds = "30";
        char* const words[] = {program.data(), seconds.data(), nullptr};
        if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, words, environ) != 0) {
            pid = -1;
            return;
        }
        // Until the exec has happened the file is not yet busy.
        testing::wait_until(
            [&] {
                std::error_code ignored;
                return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ignored) == path;
            },
            std::chrono::milliseconds(10));
    }
    ~RunningCopy() {
        if (pid > 0) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
    }
};

// Runs the program on in.txt in a folder where the output name is made as the case says
// (and kept busy, if it is a program), within a limit against a hang; the refused name
// must be left as it was, and nothing else may appear.
RunResult run_refused(const OutputName& c, const std::string& output, const std::string& program,
                      const std::vector<std::string>& words) {
    ScratchDir dir;
    dir.write("in.txt", "a\r\n");
    c.make(dir, output);
    RunningCopy busy(dir / output);
    const std::string before = left_as(dir / output);
    testing::RunningProgram running(program, words, in_folder(dir.path()));
    RunResult run = running.finish_within(testing::run_hang_limit);
    EXPECT_TRUE(left_as(dir / output) == before);
    EXPECT_EQ(dir.entries().size(), 2u);
    return run;
}

// parsplit stopped with report 005 right after the announcement of its first file.
void expect_first_output_refused(const RunResult& run) {
    EXPECT_EQ(run.status, 5);
    auto [console, code] = split_report(run.output);
    EXPECT_EQ(code, 5);
    EXPECT_TRUE(ends_with(console, "opening 00000001.txt... ")) << shown(console);
}

TEST(OutputChecks, ParsplitRefusesWithCode5BeforeTheOpen) {
    for (const OutputName& c : refused_names) {
        SCOPED_TRACE(c.what);
        expect_first_output_refused(run_refused(c, "00000001.txt", parsplit, {"in.txt"}));
    }
}

TEST(OutputChecks, ParrestoreCannotWriteThem) {
    for (const OutputName& c : refused_names) {
        SCOPED_TRACE(c.what);
        RunResult run = run_refused(c, "out.txt", parrestore, {"in.txt", "out.txt", "60"});
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(ends_with(run.output, "can't write out.txt\r\n")) << shown(run.output);
    }
}

// A name that reaches no existing file is a new file, whatever the umask makes of its
// mode: through a symbolic link to a missing file the link's target is made and written.
TEST(OutputChecks, ADanglingLinkUnderAReadOnlyUmaskGetsItsTarget) {
    ScratchDir dir;
    dir.write("in.txt", "abc\r\n");
    ASSERT_EQ(symlink("target.txt", (dir / "out.txt").c_str()), 0);
    RunOptions options = in_folder(dir.path());
    options.umask_value = 0222;
    RunResult run = testing::run_program(parrestore, {"in.txt", "out.txt", "60"}, options);
    EXPECT_EQ(run.status, 0) << shown(run.output);
    EXPECT_TRUE(ends_with(run.output, "Have a nice day!\r\n")) << shown(run.output);
    EXPECT_EQ(shown(testing::read_file(dir / "target.txt")), shown("abc\r\n\r\n"));

    ScratchDir plain;
    plain.write("in.txt", "a\r\n");
    options.folder = plain.path();
    EXPECT_EQ(testing::run_program(parsplit, {"in.txt"}, options).status, 0);
    EXPECT_EQ(testing::read_file(plain / "00000001.txt"), "a\r\n\r\n");
}

// Under the same umask an existing empty file that nobody may write, of the user's own and
// with just the mode that such a create gives, is no new file when the name holds it
// itself: it is kept, as any file with no write bit is.
TEST(OutputChecks, AnEmptyReadOnlyFileUnderAReadOnlyUmaskIsKept) {
    ScratchDir dir;
    dir.write("in.txt", "abc\r\n");
    dir.write("out.txt", "");
    ASSERT_EQ(chmod((dir / "out.txt").c_str(), 0444), 0);
    dir.write("00000001.txt", "");
    ASSERT_EQ(chmod((dir / "00000001.txt").c_str(), 0444), 0);
    RunOptions options = in_folder(dir.path());
    options.umask_value = 0222;
    RunResult run = testing::run_program(parrestore, {"in.txt", "out.txt", "60"}, options);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(ends_with(run.output, "can't write out.txt\r\n")) << shown(run.output);
    expect_first_output_refused(testing::run_program(parsplit, {"in.txt"}, options));
    EXPECT_EQ(testing::read_file(dir / "out.txt"), "");
    EXPECT_EQ(testing::read_file(dir / "00000001.txt"), "");
}

// A character device is never emptied, so it may be input and output at once; the rule
// of the input that is never written holds for a file that holds data.
TEST(OutputChecks, ACharacterDeviceMayBeInputAndOutput) {
    ScratchDir dir;
    RunResult run = testing::run_program(parrestore, {"/dev/null", "/dev/null", "60"}, in_folder(dir.path()));
    EXPECT_EQ(run.status, 0) << shown(run.output);
    EXPECT_TRUE(ends_with(run.output, "Have a nice day!\r\n")) << shown(run.output);
    EXPECT_TRUE(dir.entries().empty());
}

// A read-only file system: a file that nobody may write is refused with 5 as on any other
// (not as a write-protected disk), and so is the program's own input; a file that may be
// written meets the read-only file system in its open.
TEST(OutputChecks, AReadOnlyFileSystemRefusesWithCode5) {
    ScratchDir dir;
    testing::MountedTmpfs disk(dir.path(), "64k");
    SKIP_UNLESS_MOUNTED(disk);
    ASSERT_EQ(mkdir((dir / "locked").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "own").c_str(), 0755), 0);
    dir.write("locked/in.txt", "a\r\n");
    dir.write("locked/00000001.txt", "old");
    ASSERT_EQ(chmod((dir / "locked/00000001.txt").c_str(), 0444), 0);
    dir.write("own/in.txt", "a\r\n");
    dir.write("own/00000001.txt", "a\r\n");
    ASSERT_TRUE(disk.make_read_only());

    RunResult locked = testing::run_program(parsplit, {"in.txt"}, in_folder(dir / "locked"));
    RunResult own_input = testing::run_program(parsplit, {"00000001.txt"}, in_folder(dir / "own"));
    RunResult writable = testing::run_program(parrestore, {"in.txt", "00000001.txt", "60"}, in_folder(dir / "own"));
    disk.unmount();

    for (const RunResult* run : {&locked, &own_input}) {
        EXPECT_EQ(split_report(run->output).second, 5) << shown(run->output);
        EXPECT_EQ(run->status, 5);
    }
    EXPECT_EQ(writable.status, 2);
    EXPECT_TRUE(ends_with(writable.output, "can't write 00000001.txt\r\n")) << shown(writable.output);
}

}  // namespace
}  // namespace textio
