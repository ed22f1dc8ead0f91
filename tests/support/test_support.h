// Helpers for tests: scratch folders, running a built program, showing bytes.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "textio/bounded_string.h"

namespace textio::testing {

// A BoundedString of the first 255 bytes of s, and the bytes of a BoundedString.
BoundedString bounded(const std::string& s);
std::string text_of(const BoundedString& s);

// Bytes shown with C escapes, so that a mismatch of CR, LF or Ctrl-Z can be read.
std::string shown(const std::string& bytes);

// A fresh folder that is removed, with all it holds, when the object goes.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& bytes) const;
    // Every entry of the folder, by name: a file's bytes, or "<dir>" or "<other>".
    std::map<std::string, std::string> entries() const;

private:
    std::string path_;
};

// A tmpfs of this size ("16k") mounted on a folder while the object lives: a small disk
// that fills, or a file system made read-only. Mounting needs root; mounted() says whether
// it worked and error() why not.
class MountedTmpfs {
public:
    MountedTmpfs(const std::string& folder, const std::string& size);
    ~MountedTmpfs();  // unmounts it, if still mounted
    MountedTmpfs(const MountedTmpfs&) = delete;
    MountedTmpfs& operator=(const MountedTmpfs&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }
    // Mounts it again read-only, keeping what it holds; false when that fails.
    bool make_read_only();
    void unmount();

private:
    std::string folder_;
    std::string size_;
    bool mounted_ = false;
    std::string error_;
};

// Skips the test where the tmpfs could not be mounted, saying why.
#define SKIP_UNLESS_MOUNTED(tmpfs) \
    if (!(tmpfs).mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << (tmpfs).error()

// Every entry of a folder, as ScratchDir::entries gives them.
std::map<std::string, std::string> folder_entries(const std::string& folder);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

struct RunResult {
    std::string output;  // everything written to standard output
    int status;          // the exit status, or 1000 + the signal that ended the program
};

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
// data goes. Such a run may be run again.
bool wine_failed_to_start(int status, const std::string& console);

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
// to start is run again, twice at the most.
RunResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                      const RunOptions& options = {});

// A program started and left running, its standard output on a pipe.
class RunningProgram {
public:
    RunningProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const RunOptions& options = {});
    ~RunningProgram();
    pid_t pid() const { return pid_; }
    // Waits until the program sits in a blocking read, or in a blocking write.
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
    pid_t pid_ = -1;
    int output_ = -1;
};

// Waits until something of this name exists, for at most five seconds.
bool wait_until_exists(const std::string& path);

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

// A run in a fresh folder that is a tmpfs of 16 KiB, a small disk that fills while the
// program writes: its first word is the path of the input, these bytes in a folder of its
// own, and the other words follow. The input must come through unchanged.
struct SmallDiskRun {
    std::string not_mounted;  // why the tmpfs could not be mounted; empty when it was
    RunResult run;
    std::map<std::string, std::string> files;  // what the small disk held at the end
};
SmallDiskRun run_on_a_small_disk(const std::string& program, const std::string& input,
                                 const std::vector<std::string>& words_after_input);

// Skips the test where the small disk could not be mounted, saying why.
#define SKIP_UNLESS_SMALL_DISK(small_disk_run)                                     \
    if (!(small_disk_run).not_mounted.empty())                                    \
    GTEST_SKIP() << "cannot mount a tmpfs here: " << (small_disk_run).not_mounted

// Adds a test failure unless the file that a full small disk cut is a beginning of the
// whole that it would have held: whole 128-byte blocks, some but not all of them.
void expect_cut_in_blocks(const std::string& cut, const std::string& whole);

// Adds a test failure for every file missing from found, differing, or not expected.
void expect_files(const std::map<std::string, std::string>& found,
                  const std::map<std::string, std::string>& expected);

// The name of parsplit's file of this number: 00000001.txt for 1.
std::string numbered_name(int number);

// The lines of a console text as the programs write them: each followed by CR LF.
std::string crlf_lines(const std::vector<std::string>& lines);

// A neighbour that takes one step after another, as fast as it can, while it lives.
class Neighbour {
public:
    explicit Neighbour(std::function<void()> step)
        : thread_([this, step] {
              while (!over_) step();
          }) {}
    Neighbour(const Neighbour&) = delete;
    Neighbour& operator=(const Neighbour&) = delete;
    ~Neighbour() {
        over_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> over_{false};
    std::thread thread_;
};

// A file followed whatever names the exchanges give it: a handle that reaches it alone
// and opens it neither for reading nor for writing (O_PATH).
class Followed {
public:
    explicit Followed(const std::string& path);
    ~Followed();
    Followed(const Followed&) = delete;
    Followed& operator=(const Followed&) = delete;
    // Its size now, or -1.
    long long size() const;
    // Which of the names holds it now, or an empty string: asked while the names stay.
    std::string name_among(const std::vector<std::string>& names) const;

private:
    int fd_;
};

// Exchanges two names, each exchange one rename (renameat2 with RENAME_EXCHANGE).
std::function<void()> name_exchanges(const std::string& one, const std::string& other);

}  // namespace textio::testing
