// Running a built program as this test build runs it: here, through the emulator of a
// cross build, or under Wine; with its standard handles and limits set as a test asks.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace textio::testing {

struct RunResult {
    std::string output;  // everything written to standard output
    int status;          // the exit status, or 1000 + the signal that ended the program
};

// A status of waitpid as RunResult gives it: the exit status, or 1000 + the signal; -1 for
// any other.
int status_of(int wait_status);

struct RunOptions {
    std::string folder = ".";
    std::string input = "/dev/null";  // standard input
    std::string output_file;          // standard output to this file instead of a pipe
    bool interrupt_ignored = false;   // started as a shell starts a background job
    bool terminal_output = false;     // standard output a terminal in raw mode
    bool nonblocking_input = false;   // standard input opened with O_NONBLOCK
    bool socket_output = false;       // standard output a stream socket instead of a pipe
    bool nonblocking_output = false;  // the console in non-blocking mode
    int pipe_size = 0;                // the console pipe's capacity, if not the default
    std::string pipe_prefill;         // bytes put into the console pipe before the start
    long file_size_limit = -1;        // in bytes, as ulimit -f sets it
    long open_files_limit = -1;       // the handles it may hold, as ulimit -n sets it; it
                                      // then starts with its standard handles alone
    int umask_value = -1;             // the program's umask, if not the test's
    std::vector<int> closed_handles;  // standard handles closed before the start
    bool host_program = false;        // a program of this machine (a shell): never run
                                      // through the emulator or Wine
    bool unicode_arguments = false;   // under Wine: the arguments are UTF-8 text, typed as
                                      // its characters, not as bytes of the console's
                                      // code page
};

// Options that run a program in this folder.
RunOptions in_folder(const std::string& folder);

// Whether this test build runs the Windows build of the programs through Wine. Such a
// build runs a program as Wine's loader of it; where Wine's own command line would not
// be the arguments joined by spaces (an argument that is empty, holds a byte up to 32, a
// quote, a backslash or a byte from 127), it starts the program through a launcher that
// gives it that command line exactly, and then no signal sent to the run reaches it.
bool windows_programs();

// Whether a run ended as Wine ends a program that it failed to start: under Wine, status
// 1 and nothing on the console (beyond what was in it before), which neither program
// gives, since both write their title line first. Wine's preloader, which the tests
// install, keeps the usual cause away: a library of the system mapped where Wine's shared
// data goes.
bool wine_failed_to_start(int status, const std::string& console);

// Whether a run of the program, its first start, that ended so is to be started again:
// only where Wine failed to start it, and only once, so that a fault that shows now and
// then still fails the test. Each start again is told on the test's error output and,
// where the environment variable PAR_RESTART_LOG names a file, appended to it as a line
// "SUITE.TEST: Wine failed to start PROGRAM", so that the test command can count them.
bool start_again(const std::string& program, int start, int status, const std::string& console);

// Whether this test build runs the programs under an emulator of another processor
// (qemu-user), and its command. There the system's view of a program from outside, in
// /proc, is the emulator's: the system call that it sits in is one of the host's, and the
// signals that it catches, blocks or holds pending are the emulator's own.
bool emulated_programs();
std::string emulator_command();

// Whether the tests see the system call that a running program sits in (/proc/PID/syscall):
// always on the programs' own system; under an emulator where they know the host's
// numbers of read and write, which the emulator calls for the program.
bool system_calls_seen();

// Skips the test where the programs run under an emulator, saying why it cannot mean
// anything there.
#define SKIP_WHERE_EMULATED(reason)                                                              \
    if (::textio::testing::emulated_programs())                                                  \
    GTEST_SKIP() << "the programs run under " << ::textio::testing::emulator_command() << ": " \
                 << (reason)

// Skips the test where it cannot see the system call that a running program sits in.
#define SKIP_WHERE_CALLS_UNSEEN()                                                                  \
    if (!::textio::testing::system_calls_seen())                                                   \
    GTEST_SKIP() << "the programs run under " << ::textio::testing::emulator_command()            \
                 << ", on a host whose numbers of read and write in /proc/PID/syscall are unknown"

// Runs the program with these arguments and waits for its end; a run that Wine failed
// to start is started again, once (start_again).
RunResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                      const RunOptions& options = {});

// A program started and left running, its standard output on a pipe.
class RunningProgram {
public:
    RunningProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const RunOptions& options = {});
    ~RunningProgram();
    pid_t pid() const { return pid_; }
    // Whether it has ended: gone, or not yet waited for.
    bool ended() const;
    // Waits until the program sits in a blocking read, or in a blocking write; false when
    // it ends first. These waits end at their state or at a generous limit (waits.h).
    bool wait_until_reading() const;
    bool wait_until_writing() const;
    // Waits until the program sleeps in a call that waits, whatever the call (in a
    // non-blocking mode the wait of poll for input, or for room on a full console), or
    // has ended.
    bool wait_until_waiting() const;
    // Whether the signal is blocked or pending in the program, from /proc; and waiting
    // until the program has a handler of its own for it.
    bool signal_blocked_or_pending(int signal_number) const;
    bool wait_until_catching(int signal_number) const;
    // Waits until something of this name exists or the program has ended; whether it exists.
    bool wait_until_made(const std::string& path) const;
    void send(int signal_number) const;
    // Sends the signal and waits until the program has taken it: the signal neither
    // blocked nor pending any more, or the program ended.
    bool send_and_wait(int signal_number) const;
    // Reads what has come of its output, at most this many bytes, once some are there.
    std::string read_some(size_t at_most);
    // Reads its output to the end and waits for it; with a limit, a program still running
    // then is killed and given the status -2.
    RunResult finish();
    RunResult finish_within(std::chrono::milliseconds limit);

private:
    bool wait_until_in_call(long call) const;

    pid_t pid_ = -1;
    int output_ = -1;
};

}  // namespace textio::testing
