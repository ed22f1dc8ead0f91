#include "tests/support/running.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/scratch.h"
#include "tests/support/waits.h"

namespace textio::testing {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace {

// The test build for the Windows programs names Wine's loader, the launcher and the Wine
// prefix that it prepares.
#ifdef PAR_TEST_WINE
constexpr bool under_wine = true;
constexpr const char* wine_loader = PAR_TEST_WINE;
constexpr const char* wine_launcher = PAR_TEST_LAUNCHER;
constexpr const char* wine_prefix = PAR_TEST_WINE_PREFIX;
#else
constexpr bool under_wine = false;
constexpr const char* wine_loader = "";
constexpr const char* wine_launcher = "";
constexpr const char* wine_prefix = "";
#endif

// A cross build's test runs each program through the target's emulator (qemu-user),
// whose words CMake gives separated by spaces.
#ifdef PAR_TEST_EMULATOR
constexpr const char* emulator_words = PAR_TEST_EMULATOR;
#else
constexpr const char* emulator_words = "";
#endif

// The command tail as the Linux build forms it: the arguments joined by one space each.
std::string joined(const std::vector<std::string>& arguments) {
    std::string tail;
    for (size_t i = 0; i < arguments.size(); ++i) tail += (i == 0 ? "" : " ") + arguments[i];
    return tail;
}

// Whether the command line that Wine forms out of the arguments ends in them joined by
// spaces: Wine quotes an argument that is empty or holds a space or a tab, escapes quotes
// and the backslashes before them, and keeps only ASCII as it is.
bool wine_keeps_as_given(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument.empty()) return false;
        for (char byte : argument)
            if (auto c = static_cast<unsigned char>(byte); c <= 32 || c == '"' || c == '\\' || c >= 127) return false;
    }
    return true;
}

// The launcher's form of a byte string: "x" (bytes in the console's code page) or "u"
// (UTF-8 text), and two hexadecimal digits a byte.
std::string hex_word(const std::string& bytes, char form = 'x') {
    std::string word(1, form);
    for (char byte : bytes) {
        auto c = static_cast<unsigned char>(byte);
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", c);
        word += digits;
    }
    return word;
}

// The program and its arguments, as a program of this machine runs.
std::vector<std::string> as_given(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> command{program};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

// The command that runs the program: itself, through the emulator of a cross build, or
// Wine's loader with it.
std::vector<std::string> command_for(const std::string& program, const std::vector<std::string>& arguments,
                                     bool unicode_arguments) {
    if (!under_wine) {
        std::vector<std::string> command;
        std::istringstream words(emulator_words);
        for (std::string word; words >> word;) command.push_back(word);
        const std::vector<std::string> given = as_given(program, arguments);
        command.insert(command.end(), given.begin(), given.end());
        return command;
    }
    const std::string absolute = fs::absolute(program).string();
    if (!unicode_arguments && wine_keeps_as_given(arguments)) {
        std::vector<std::string> command{wine_loader, absolute};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return command;
    }
    // Wine's drive Z: is the Linux root.
    return {wine_loader, wine_launcher, hex_word("Z:" + absolute),
            hex_word(joined(arguments), unicode_arguments ? 'u' : 'x')};
}

// Wine's settings for every run, made once in the test process so that each child
// inherits them: the prepared prefix, no debug output, no offer to install .NET or a
// browser engine into it.
void prepare_environment() {
    static const bool prepared = [] {
        if (under_wine) {
            setenv("WINEPREFIX", wine_prefix, 1);
            setenv("WINEDEBUG", "-all", 0);
            setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 0);
        }
        return true;
    }();
    (void)prepared;
}

// What the child does between fork and exec, all of it made ready before the fork. In a
// process with other threads (the stress tests start runs from several at once) a lock
// that another thread held at the fork stays held in the child, the allocator's among
// them, so the child makes only async-signal-safe calls: no allocation, no string built.
struct ChildPlan {
    std::vector<char*> argv;
    const char* input;
    int input_flags;
    const char* output_file;  // standard output to this file, or else to output_end
    int output_end;
    const char* folder;
    int umask_value;
    const int* closed_handles;
    size_t closed_count;
    bool only_standard_handles;
    // The child's end of a socket pair on which it tells the parent that it is ready for
    // its limits, and waits to hear that they are set (setrlimit is not async-signal-safe,
    // so the parent sets them with prlimit; after the child's own opens, which a limit of
    // handles would refuse), and the parent's end, which the child closes; -1 where no
    // limit is set.
    int limits_child_end;
    int limits_parent_end;
    bool interrupt_ignored;
};

[[noreturn]] void exec_child(const ChildPlan& plan) {
    const int input = open(plan.input, plan.input_flags);
    if (input < 0 || dup2(input, 0) < 0) _exit(126);
    if (plan.output_file != nullptr) {
        const int out = open(plan.output_file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (out < 0 || dup2(out, 1) < 0) _exit(126);
    } else if (dup2(plan.output_end, 1) < 0) {
        _exit(126);
    }
    if (chdir(plan.folder) != 0) _exit(126);
    if (plan.umask_value >= 0) umask(static_cast<mode_t>(plan.umask_value));
    for (size_t i = 0; i < plan.closed_count; ++i) close(plan.closed_handles[i]);
    if (plan.only_standard_handles) {
        // Handles that the test's own runner left open would count against the limit.
        for (int fd = 3; fd < 1024; ++fd)
            if (fd != plan.limits_child_end) close(fd);
    }
    if (plan.limits_child_end >= 0) {
        close(plan.limits_parent_end);
        char set = 'r';
        if (write(plan.limits_child_end, &set, 1) != 1 || read(plan.limits_child_end, &set, 1) != 1) _exit(126);
        close(plan.limits_child_end);
    }
    signal(SIGINT, plan.interrupt_ignored ? SIG_IGN : SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);
    execv(plan.argv[0], plan.argv.data());
    _exit(127);
}

// Sets the child's limits as the options ask, from outside; false where that fails.
bool set_limits(pid_t child, const RunOptions& options) {
    const auto set = [child](auto resource, long value) {
        const rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
        return prlimit(child, resource, &limit, nullptr) == 0;
    };
    return (options.file_size_limit < 0 || set(RLIMIT_FSIZE, options.file_size_limit)) &&
           (options.open_files_limit < 0 || set(RLIMIT_NOFILE, options.open_files_limit));
}

}  // namespace

int status_of(int wait_status) {
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) return 1000 + WTERMSIG(wait_status);
    return -1;
}

// The console's two ends: a pipe, set up as the options ask, or a terminal in raw mode,
// so that the bytes arrive as written.
std::pair<int, int> console_ends(const RunOptions& options) {
    if (options.terminal_output) {
        int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) throw std::runtime_error("no terminal");
        char name[64];
        if (ptsname_r(master, name, sizeof name) != 0) throw std::runtime_error("no terminal");
        int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios mode{};
        if (slave < 0 || tcgetattr(slave, &mode) != 0) throw std::runtime_error("no terminal");
        cfmakeraw(&mode);
        tcsetattr(slave, TCSANOW, &mode);
        if (options.nonblocking_output) fcntl(slave, F_SETFL, O_NONBLOCK);
        return {master, slave};
    }
    int pipe_ends[2];
    if (options.socket_output) {
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pipe_ends) != 0) throw std::runtime_error("socketpair failed");
        const int small = 4096;
        setsockopt(pipe_ends[1], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        if (options.nonblocking_output) fcntl(pipe_ends[1], F_SETFL, O_NONBLOCK);
        return {pipe_ends[0], pipe_ends[1]};
    }
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (options.pipe_size > 0 && fcntl(pipe_ends[1], F_SETPIPE_SZ, options.pipe_size) < 0)
        throw std::runtime_error("pipe size");
    if (!options.pipe_prefill.empty() &&
        write(pipe_ends[1], options.pipe_prefill.data(), options.pipe_prefill.size()) !=
            static_cast<ssize_t>(options.pipe_prefill.size()))
        throw std::runtime_error("pipe prefill");
    if (options.nonblocking_output) fcntl(pipe_ends[1], F_SETFL, O_NONBLOCK);
    return {pipe_ends[0], pipe_ends[1]};
}

RunningProgram::RunningProgram(const std::string& program, const std::vector<std::string>& arguments,
                               const RunOptions& options) {
    prepare_environment();
    const std::vector<std::string> command = options.host_program
                                                 ? as_given(program, arguments)
                                                 : command_for(program, arguments, options.unicode_arguments);
    const auto [reading_end, program_end] = console_ends(options);
    ChildPlan plan{{},
                   options.input.c_str(),
                   O_RDONLY | O_CLOEXEC | (options.nonblocking_input ? O_NONBLOCK : 0),
                   options.output_file.empty() ? nullptr : options.output_file.c_str(),
                   program_end,
                   options.folder.c_str(),
                   options.umask_value,
                   options.closed_handles.data(),
                   options.closed_handles.size(),
                   options.open_files_limit >= 0,
                   -1,
                   -1,
                   options.interrupt_ignored};
    for (const std::string& word : command) plan.argv.push_back(const_cast<char*>(word.c_str()));
    plan.argv.push_back(nullptr);
    const bool limited = options.file_size_limit >= 0 || options.open_files_limit >= 0;
    int limits_ends[2] = {-1, -1};
    if (limited && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, limits_ends) != 0)
        throw std::runtime_error("socketpair failed");
    plan.limits_child_end = limits_ends[0];
    plan.limits_parent_end = limits_ends[1];
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) exec_child(plan);
    close(program_end);
    output_ = reading_end;
    if (limited) {
        close(limits_ends[0]);
        char ready = 0;
        const bool set = read(limits_ends[1], &ready, 1) == 1 && set_limits(pid_, options) &&
                         write(limits_ends[1], "s", 1) == 1;
        close(limits_ends[1]);
        if (!set) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            close(output_);
            throw std::runtime_error("the child's limits could not be set");
        }
    }
}

RunningProgram::~RunningProgram() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) close(output_);
}

namespace {

// Whether the process sleeps, in /proc/PID/stat: the state follows the name in brackets.
bool is_sleeping(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const size_t name_end = stat.rfind(") ");
    return name_end != std::string::npos && stat.compare(name_end + 2, 1, "S") == 0;
}

// Whether the process sleeps in this system call: /proc/PID/syscall begins with the
// number of the call that the process is in; a call in which it sleeps is one that waits.
bool in_call(pid_t pid, long call) {
    const std::string now = read_file("/proc/" + std::to_string(pid) + "/syscall");
    return now.rfind(std::to_string(call) + " ", 0) == 0 && is_sleeping(pid);
}

// A mask line of /proc/PID/status, such as "SigBlk:\t0000000000000002".
unsigned long long status_mask(pid_t pid, const std::string& field) {
    std::istringstream lines(read_file("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1), nullptr, 16);
    return 0;
}

// Whether the process has ended: gone, or a zombie that nobody has waited for yet.
bool has_ended(pid_t pid) {
    const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
    return status.empty() || status.find("State:\tZ") != std::string::npos;
}

}  // namespace

// The numbers of read and write in /proc/PID/syscall: under an emulator the host's.
#ifdef PAR_TEST_HOST_READ_WRITE
constexpr long read_write_calls[] = {PAR_TEST_HOST_READ_WRITE};
#else
constexpr long read_write_calls[] = {SYS_read, SYS_write};
#endif

bool RunningProgram::ended() const { return has_ended(pid_); }

bool RunningProgram::wait_until_in_call(long call) const {
    wait_until([&] { return has_ended(pid_) || in_call(pid_, call); }, milliseconds(10));
    return in_call(pid_, call);
}

bool RunningProgram::wait_until_reading() const { return wait_until_in_call(read_write_calls[0]); }

bool RunningProgram::wait_until_writing() const { return wait_until_in_call(read_write_calls[1]); }

bool RunningProgram::wait_until_waiting() const {
    return wait_until([&] { return has_ended(pid_) || is_sleeping(pid_); }, milliseconds(10));
}

bool RunningProgram::wait_until_made(const std::string& path) const {
    const auto made = [&] {
        std::error_code ignored;
        return fs::exists(fs::symlink_status(path, ignored));
    };
    wait_until([&] { return made() || has_ended(pid_); }, milliseconds(10));
    return made();
}

bool RunningProgram::signal_blocked_or_pending(int signal_number) const {
    if (has_ended(pid_)) return false;
    const unsigned long long bit = 1ull << (signal_number - 1);
    return ((status_mask(pid_, "SigBlk") | status_mask(pid_, "SigPnd") | status_mask(pid_, "ShdPnd")) & bit) != 0;
}

bool RunningProgram::wait_until_catching(int signal_number) const {
    const unsigned long long bit = 1ull << (signal_number - 1);
    // A program that has ended already is past that point too.
    return wait_until([&] { return has_ended(pid_) || (status_mask(pid_, "SigCgt") & bit) != 0; },
                      std::chrono::microseconds(200));
}

void RunningProgram::send(int signal_number) const { kill(pid_, signal_number); }

bool RunningProgram::send_and_wait(int signal_number) const {
    send(signal_number);
    return wait_until([&] { return !signal_blocked_or_pending(signal_number); }, milliseconds(1));
}

std::string RunningProgram::read_some(size_t at_most) {
    std::string bytes(at_most, '\0');
    const ssize_t count = read(output_, bytes.data(), at_most);
    bytes.resize(count > 0 ? static_cast<size_t>(count) : 0);
    return bytes;
}

RunResult RunningProgram::finish() { return finish_within(std::chrono::milliseconds(-1)); }

RunResult RunningProgram::finish_within(std::chrono::milliseconds limit) {
    RunResult result{"", -1};
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char chunk[4096];
    for (;;) {
        if (limit.count() >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd ready{output_, POLLIN, 0};
            if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) == 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                pid_ = -1;
                result.status = -2;
                return result;
            }
        }
        // A terminal whose other side has closed answers EIO.
        ssize_t count = read(output_, chunk, sizeof chunk);
        if (count <= 0) break;
        result.output.append(chunk, static_cast<size_t>(count));
    }
    int wait_status = 0;
    waitpid(pid_, &wait_status, 0);
    pid_ = -1;
    result.status = status_of(wait_status);
    return result;
}

bool windows_programs() { return under_wine; }

bool wine_failed_to_start(int status, const std::string& console) {
    return under_wine && status == 1 && console.empty();
}

bool emulated_programs() { return emulator_words[0] != '\0'; }

bool system_calls_seen() {
#ifdef PAR_TEST_HOST_READ_WRITE
    return true;
#else
    return !emulated_programs();
#endif
}

std::string emulator_command() { return emulator_words; }

RunOptions in_folder(const std::string& folder) {
    RunOptions options;
    options.folder = folder;
    return options;
}

RunResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                      const RunOptions& options) {
    // A console redirected to a file is not seen here, and a run into it is never repeated.
    const bool console_seen = options.output_file.empty();
    for (int start = 1;; ++start) {
        RunningProgram running(program, arguments, options);
        RunResult run = running.finish();
        if (!console_seen || !start_again(program, start, run.status, run.output.substr(options.pipe_prefill.size())))
            return run;
    }
}

bool start_again(const std::string& program, int start, int status, const std::string& console) {
    if (start != 1 || !wine_failed_to_start(status, console)) return false;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string line = std::string(test != nullptr ? test->test_suite_name() : "?") + "." +
                             (test != nullptr ? test->name() : "?") + ": Wine failed to start " +
                             fs::path(program).filename().string() + "\n";
    std::cerr << "started again: " << line;
    // One write of the whole line, so that the lines of tests side by side never mix.
    if (const char* log = getenv("PAR_RESTART_LOG"); log != nullptr && log[0] != '\0') {
        const int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
        if (fd < 0 || write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            ADD_FAILURE() << "cannot append to PAR_RESTART_LOG " << log;
        if (fd >= 0) close(fd);
    }
    return true;
}

}  // namespace textio::testing
