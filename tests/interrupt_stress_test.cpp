// Keyboard interrupts at random moments of whole runs of both programs, the Linux build
// or the Windows build under Wine: the input a file or a FIFO that fills slowly, the
// console a pipe, a file or (on Linux) a terminal, one interrupt or two. Whatever the
// moment, a run ends as an interrupted run does (on Linux by the signal, under Wine with
// 255) or with 0 when it finished first, its console is a prefix of a full run's console
// with nothing lost or twice, every file that was confirmed is complete, the file that
// was being written is cut at a whole number of 128-byte blocks, and no run hangs.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "parsplit/messages.h"
#include "tests/support/bytes.h"
#include "tests/support/numbered_names.h"
#include "tests/support/running.h"
#include "tests/support/scratch.h"

namespace {

using namespace textio::testing;
using Files = std::map<std::string, std::string>;
using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

enum class Program { parsplit, parrestore };
enum class Console { pipe, file, terminal };
enum class Input { file, slow_fifo };

// How a test sees that a run's catches are in force, so that an interrupt is the
// program's to handle.
enum class StartSign {
    // The program's own handler of SIGINT, in /proc.
    handler_in_proc,
    // The run's first output file, which the program makes only once its catches are in
    // force: Wine's loader, and qemu-user, have a handler of SIGINT from their own start.
    first_output,
};

// What differs between the Linux programs and the Windows programs under Wine.
struct Platform {
    StartSign start_sign;
    // A terminal as the console. Under Wine a terminal is Wine's own console, which draws
    // the text with escape sequences of its own and in another code page.
    bool terminal_console;
    // On Linux 408 runs in all, 17 of each of the 24 kinds; under Wine 240, of 16; under
    // qemu-user 192, of 24.
    int runs_per_kind;
    // Runs of a kind at once: under Wine, ctest runs the kinds side by side instead; so
    // under qemu-user, where the test program itself runs emulated and now and then a run
    // that it started while another was running never began.
    int runs_at_once;
    // A run still going this long after its start is killed, and fails. A sound run ends
    // within seconds even beside busy loops; the limit only ends one that hangs, so it is
    // generous, and longer where the programs run slower.
    milliseconds hang_limit;
    // The most between two pieces of a slow FIFO input: under Wine the programs take
    // longer over each piece, and would not wait for the next.
    microseconds feed_pause;
    // The most between the first interrupt and the second.
    microseconds second_interrupt_within;
    // The end of an interrupted run: on Linux by the signal, whether the stop sequence
    // raised it once done or it came after the sequence had put back the system's own
    // handling; on Windows the exit status 255.
    int interrupted_status;
};

constexpr Platform linux_programs{StartSign::handler_in_proc, true, 17, 8, milliseconds(60000),
                                  microseconds(1500), microseconds(3000), 1000 + SIGINT};
constexpr Platform wine_programs{StartSign::first_output, false, 15, 1, milliseconds(120000),
                                 microseconds(6000), microseconds(5000), 255};
// The Linux programs of another processor under qemu-user, which runs them slower.
constexpr Platform programs_under_qemu{StartSign::first_output, true, 8, 1, milliseconds(120000),
                                       microseconds(6000), microseconds(5000), 1000 + SIGINT};

const Platform& platform() {
    if (windows_programs()) return wine_programs;
    return emulated_programs() ? programs_under_qemu : linux_programs;
}

struct Kind {
    Program program;
    Console console;
    Input input;
    int interrupts;  // 1 or 2
};

// Every kind of run that the platform can make.
std::vector<Kind> every_kind() {
    std::vector<Kind> kinds;
    for (Program program : {Program::parsplit, Program::parrestore})
        for (Console console : {Console::pipe, Console::file, Console::terminal})
            for (Input input : {Input::file, Input::slow_fifo})
                for (int interrupts : {1, 2})
                    if (console != Console::terminal || platform().terminal_console)
                        kinds.push_back({program, console, input, interrupts});
    return kinds;
}

std::string kind_name(const Kind& kind) {
    const char* consoles[] = {"ConsolePipe", "ConsoleFile", "ConsoleTerminal"};
    return std::string(kind.program == Program::parsplit ? "Parsplit" : "Parrestore") +
           consoles[static_cast<int>(kind.console)] + (kind.input == Input::file ? "FileInput" : "SlowFifoInput") +
           (kind.interrupts == 1 ? "OneInterrupt" : "TwoInterrupts");
}

// A file cut by the stop: the start of the whole file, in whole blocks, or all of it.
bool is_cut_or_whole(const std::string& found, const std::string& whole) {
    return found == whole || (found.size() % 128 == 0 && whole.compare(0, found.size(), found) == 0);
}

// Paragraphs of one to three lines, a file each for parsplit.
std::string split_input(std::mt19937& random) {
    std::string text;
    for (int paragraph = 0; paragraph < 300; ++paragraph) {
        const int lines = 1 + static_cast<int>(random() % 3);
        for (int line = 0; line < lines; ++line)
            text += std::string(10 + random() % 190, static_cast<char>('a' + paragraph % 26)) + "\r\n";
        text += "\r\n";
    }
    return text;
}

// Numbered lines for parrestore to wrap. As a file, enough of them that a run lasts a
// tenth of a second under Wine past its start sign, which is looked for every 10 ms;
// through the FIFO, whose feeder makes the run long, fewer.
std::string wrapped_input(std::mt19937& random, Input input) {
    const size_t size = input == Input::file ? 8000000 : 200000;
    std::string text;
    for (int n = 0; text.size() < size; ++n)
        text += std::to_string(n) + " " + std::string(40 + random() % 30, 'w') + "\r\n";
    return text;
}

std::string input_of(const Kind& kind) {
    std::mt19937 random(20261220);
    return kind.program == Program::parsplit ? split_input(random) : wrapped_input(random, kind.input);
}

std::vector<std::string> arguments_of(const Kind& kind) {
    if (kind.program == Program::parsplit) return {"in.txt"};
    return {"in.txt", "out.txt", "60"};
}

std::string first_output(const Kind& kind) { return kind.program == Program::parsplit ? numbered_name(1) : "out.txt"; }

// Writes the input into the FIFO a little at a time, once started, until all of it is
// there or the run is over. The FIFO is opened before the program starts, which under
// Wine opens it without waiting for a writer and would otherwise find its end at once;
// opened for reading too, so that this never waits for the program to open it and no
// write fails when the program has gone, and without blocking, so that a full FIFO
// holds nothing up.
class SlowFeeder {
public:
    SlowFeeder(const std::string& fifo, const std::string& bytes, unsigned seed)
        : fd_(open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)), bytes_(bytes), seed_(seed) {}
    SlowFeeder(const SlowFeeder&) = delete;
    SlowFeeder& operator=(const SlowFeeder&) = delete;
    void start() {
        thread_ = std::thread([this] { feed(); });
    }
    ~SlowFeeder() {
        over_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) close(fd_);
    }

private:
    void feed() {
        std::mt19937 random(seed_);
        const auto pause = static_cast<unsigned>(platform().feed_pause.count());
        size_t at = 0;
        while (!over_ && at < bytes_.size()) {
            const size_t chunk = std::min<size_t>(bytes_.size() - at, 64 + random() % 1024);
            const ssize_t written = write(fd_, bytes_.data() + at, chunk);
            if (written > 0) at += static_cast<size_t>(written);
            std::this_thread::sleep_for(microseconds(random() % pause));
        }
        // The program reads to the end only once no writer is left.
        if (!over_) {
            close(fd_);
            fd_ = -1;
        }
    }

    int fd_;
    const std::string& bytes_;
    unsigned seed_;
    std::atomic<bool> over_{false};
    std::thread thread_;
};

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// Where each thread of a process stands: its name, state, kernel wait and system call.
std::string threads_of(pid_t pid) {
    std::string report;
    std::error_code error;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        const std::string path = task.path().string();
        const std::string status_line = read_file(path + "/stat");
        // The state follows the name, which ends at the last ')'.
        const size_t state_at = status_line.rfind(')') + 2;
        const std::string state = state_at < status_line.size() ? status_line.substr(state_at, 1) : "?";
        report += task.path().filename().string() + " " + first_line(read_file(path + "/comm")) + " state " + state +
                  " wchan " + read_file(path + "/wchan") + " syscall " + first_line(read_file(path + "/syscall")) +
                  "\n";
    }
    return report;
}

// Kills the program if it has not ended within the platform's limit, and then tells
// where its threads stood.
class Watchdog {
public:
    explicit Watchdog(pid_t pid)
        : thread_([this, pid] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!ended_.wait_for(lock, platform().hang_limit, [this] { return done_; })) {
                  hung_ = true;
                  threads_ = threads_of(pid);
                  kill(pid, SIGKILL);
              }
          }) {}
    // Whether the program hung; the threads where it did.
    bool stop(std::string& threads) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        ended_.notify_all();
        thread_.join();
        threads = threads_;
        return hung_;
    }

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    bool hung_ = false;
    std::string threads_;
    std::thread thread_;
};

// When the interrupts come: this long after the run's start sign (none when negative),
// the second one this long after the first.
struct Moments {
    double first_seconds;
    double gap_seconds;
};

struct StressRun {
    int status;
    std::string console;
    Files files;          // what the program made, in.txt left out
    bool input_kept;      // an input file as it was given
    bool started;         // the start sign was seen
    bool hung;
    std::string hung_threads;  // where the threads of a run that hung stood
    double seconds;       // from the start sign to the end
};

bool start_seen(const RunningProgram& running, const Kind& kind, const ScratchDir& dir) {
    if (platform().start_sign == StartSign::handler_in_proc) return running.wait_until_catching(SIGINT);
    return running.wait_until_made(dir / first_output(kind));
}

StressRun run_once(const Kind& kind, const std::string& input, const Moments& moments, unsigned seed) {
    ScratchDir dir;
    ScratchDir console_dir;
    RunOptions options = in_folder(dir.path());
    if (kind.console == Console::file) options.output_file = console_dir / "console.txt";
    options.terminal_output = kind.console == Console::terminal;
    std::unique_ptr<SlowFeeder> feeder;
    if (kind.input == Input::slow_fifo) {
        EXPECT_EQ(mkfifo((dir / "in.txt").c_str(), 0600), 0);
        feeder = std::make_unique<SlowFeeder>(dir / "in.txt", input, seed);
    } else {
        dir.write("in.txt", input);
    }

    const std::string program = kind.program == Program::parsplit ? PARSPLIT_PATH : PARRESTORE_PATH;
    RunningProgram running(program, arguments_of(kind), options);
    Watchdog watchdog(running.pid());
    const bool started = start_seen(running, kind, dir);
    if (feeder) feeder->start();
    const Clock::time_point start = Clock::now();
    if (started && moments.first_seconds >= 0) {
        std::this_thread::sleep_for(std::chrono::duration<double>(moments.first_seconds));
        running.send(SIGINT);
        if (kind.interrupts == 2) {
            std::this_thread::sleep_for(std::chrono::duration<double>(moments.gap_seconds));
            running.send(SIGINT);
        }
    }
    RunResult result = running.finish();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::string hung_threads;
    const bool hung = watchdog.stop(hung_threads);
    feeder.reset();
    if (kind.console == Console::file) result.output = read_file(console_dir / "console.txt");
    Files files = dir.entries();
    const bool input_kept = kind.input == Input::slow_fifo || files["in.txt"] == input;
    files.erase("in.txt");
    return StressRun{result.status, result.output, files, input_kept, started, hung, hung_threads, seconds};
}

// A run, started again once where Wine failed to start it.
StressRun run_started(const Kind& kind, const std::string& input, const Moments& moments, unsigned seed) {
    const std::string program = kind.program == Program::parsplit ? PARSPLIT_PATH : PARRESTORE_PATH;
    StressRun run = run_once(kind, input, moments, seed);
    if (start_again(program, 1, run.status, run.console)) run = run_once(kind, input, moments, seed);
    EXPECT_TRUE(run.started) << "no start sign; status " << run.status << ", console " << shown(run.console);
    return run;
}

// Where the whole run's console has announced a file of parsplit, and where it has
// confirmed it.
struct Announcement {
    size_t announced;
    size_t confirmed;
};

Announcement announcement_of(const std::string& console, const std::string& name) {
    const std::string text = std::string(parsplit::messages::opening) + name + parsplit::messages::ellipsis;
    const size_t at = console.find(text + parsplit::messages::confirmation);
    if (at == std::string::npos) return {std::string::npos, std::string::npos};
    return {at + text.size(), at + text.size() + std::string(parsplit::messages::confirmation).size()};
}

// The checks of an interrupted run against a whole one.
void expect_sound(const Kind& kind, const StressRun& run, const StressRun& whole) {
    ASSERT_FALSE(run.hung) << "no end within " << platform().hang_limit.count() << " ms; its threads:\n"
                           << run.hung_threads;
    ASSERT_TRUE(run.status == platform().interrupted_status || run.status == 0) << "status " << run.status;
    ASSERT_LE(run.console.size(), whole.console.size()) << shown(run.console);
    ASSERT_EQ(shown(run.console), shown(whole.console.substr(0, run.console.size())));
    EXPECT_TRUE(run.input_kept) << "the input file changed";
    // A run that finished made everything. One that an interrupt ended at its very end
    // made everything too, which the checks below find so.
    if (run.status == 0) {
        EXPECT_EQ(shown(run.console), shown(whole.console));
        EXPECT_TRUE(run.files == whole.files) << run.files.size() << " files";
        return;
    }
    if (kind.program == Program::parrestore) {
        ASSERT_LE(run.files.size(), 1u);
        if (run.files.empty()) return;
        ASSERT_EQ(run.files.count("out.txt"), 1u);
        EXPECT_TRUE(is_cut_or_whole(run.files.at("out.txt"), whole.files.at("out.txt")))
            << "out.txt cut at " << run.files.at("out.txt").size();
        return;
    }
    // The files of parsplit are those that its console announced, from the first on; a file
    // is made after its announcement and confirmed after its close. All but the last were
    // confirmed.
    const int made = static_cast<int>(run.files.size());
    for (int n = 1; n <= made; ++n) {
        const std::string name = numbered_name(n);
        SCOPED_TRACE(name);
        ASSERT_EQ(run.files.count(name), 1u) << "missing";
        ASSERT_EQ(whole.files.count(name), 1u) << "a file that a whole run does not make";
        const std::string& bytes = run.files.at(name);
        const std::string& complete = whole.files.at(name);
        const Announcement announcement = announcement_of(whole.console, name);
        EXPECT_GE(run.console.size(), announcement.announced) << "made before its announcement";
        if (run.console.size() >= announcement.confirmed) {
            EXPECT_TRUE(bytes == complete) << "confirmed but not complete: " << bytes.size() << " bytes";
        } else {
            EXPECT_EQ(n, made) << "not confirmed, yet a later file was made";
            EXPECT_TRUE(is_cut_or_whole(bytes, complete)) << "cut at " << bytes.size();
        }
    }
}

class InterruptStress : public ::testing::TestWithParam<Kind> {};

TEST_P(InterruptStress, EveryRunEndsSoundly) {
    const Kind kind = GetParam();
    const std::string input = input_of(kind);
    const StressRun whole = run_started(kind, input, Moments{-1, 0}, 0);
    ASSERT_FALSE(whole.hung) << whole.hung_threads;
    ASSERT_EQ(whole.status, 0);
    ASSERT_TRUE(whole.input_kept);
    ASSERT_FALSE(whole.files.empty());
    if (kind.program == Program::parsplit) {
        for (const auto& file : whole.files)
            ASSERT_NE(announcement_of(whole.console, file.first).confirmed, std::string::npos) << file.first;
    }

    // Fixed seeds: the same moments each time the test runs, spread over the time that a
    // whole run takes from its start sign.
    std::mt19937 random(static_cast<unsigned>(static_cast<int>(kind.program) * 16 + static_cast<int>(kind.console) * 4 +
                                              static_cast<int>(kind.input) * 2 + kind.interrupts));
    std::uniform_real_distribution<double> moment(0.0, whole.seconds);
    std::uniform_real_distribution<double> gap(0.0, std::chrono::duration<double>(platform().second_interrupt_within).count());
    const int runs = platform().runs_per_kind;
    std::vector<Moments> moments;
    for (int n = 0; n < runs; ++n) moments.push_back({moment(random), gap(random)});

    std::vector<int> statuses(static_cast<size_t>(runs));
    std::vector<std::thread> workers;
    for (int worker = 0; worker < platform().runs_at_once; ++worker) {
        workers.emplace_back([&, worker] {
            for (int n = worker; n < runs; n += platform().runs_at_once) {
                const Moments& at = moments[static_cast<size_t>(n)];
                SCOPED_TRACE("run " + std::to_string(n) + ", interrupt after " + std::to_string(at.first_seconds) + " s");
                const StressRun run = run_started(kind, input, at, static_cast<unsigned>(n + 1));
                expect_sound(kind, run, whole);
                statuses[static_cast<size_t>(n)] = run.status;
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    RecordProperty("whole_run_ms", static_cast<int>(whole.seconds * 1000));
    RecordProperty("interrupted_runs",
                   static_cast<int>(std::count(statuses.begin(), statuses.end(), platform().interrupted_status)));
    RecordProperty("finished_runs", static_cast<int>(std::count(statuses.begin(), statuses.end(), 0)));
}

void PrintTo(const Kind& kind, std::ostream* out) { *out << kind_name(kind); }

std::string test_name(const ::testing::TestParamInfo<Kind>& info) { return kind_name(info.param); }

INSTANTIATE_TEST_SUITE_P(Kinds, InterruptStress, ::testing::ValuesIn(every_kind()), test_name);

// The console pipe fills and nobody reads it; an interrupt then meets the console's
// write. Once the pipe is read, every file that was made has its announcement there.
TEST(InterruptMeetingAConsoleWrite, KeepsTheConsoleText) {
    SKIP_WHERE_EMULATED("/proc/PID/status shows the signals that the emulator blocks and holds, not the program's");
    ScratchDir dir;
    std::string input;
    // Appended piece by piece: GCC 12 at -O3 warns of an overlap in "p" + std::string.
    for (int i = 0; i < 5000; ++i) input.append("p").append(std::to_string(i)).append("\r\n\r\n");
    dir.write("in.txt", input);
    RunOptions options = in_folder(dir.path());
    options.pipe_size = 4096;
    RunningProgram running(PARSPLIT_PATH, {"in.txt"}, options);
    ASSERT_TRUE(running.wait_until_writing());
    // The pipe is read only once the interrupt has reached the program: read earlier, it
    // would let the write go through first.
    ASSERT_TRUE(running.send_and_wait(SIGINT));
    running.wait_until_writing();
    RunResult run = running.finish();
    EXPECT_EQ(run.status, platform().interrupted_status);
    Files files = dir.entries();
    files.erase("in.txt");
    ASSERT_FALSE(files.empty());
    const std::string last = numbered_name(static_cast<int>(files.size()));
    EXPECT_NE(run.output.find(parsplit::messages::opening + last + parsplit::messages::ellipsis), std::string::npos)
        << last << " made, the console ends in " << shown(run.output.substr(run.output.size() - 60));
}

}  // namespace
