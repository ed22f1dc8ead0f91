// The Windows programs under Wine, interrupted at random moments: hundreds of runs of
// both programs, with fast and slow input, the console on a pipe and on a file, one
// interrupt or two in quick succession. Whenever it comes, a run ends as the stop
// sequence ends it: exit status 255 (or 0 if the run had finished first, with everything
// written), console text that a whole run would have begun with, every file that the
// console confirmed complete, a cut file a whole number of 128-byte blocks, and no hang.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <ostream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using namespace textio::testing;
using Files = std::map<std::string, std::string>;
using Clock = std::chrono::steady_clock;

enum class Program { parsplit, parrestore };
enum class Console { pipe, file };
enum class Input { fast, slow };

struct Kind {
    Program program;
    Console console;
    Input input;
    int interrupts;  // 1 or 2
};

constexpr int runs_per_kind = 15;
constexpr auto hang_limit = std::chrono::seconds(30);

std::string name_of(int number) {
    char name[16];
    std::snprintf(name, sizeof name, "%08d.txt", number);
    return name;
}

// A fast input keeps the program busy for about half a second under Wine; a slow one is
// fed through a FIFO a piece at a time, so that the program mostly waits for it.
std::vector<std::string> input_pieces(const Kind& kind) {
    std::vector<std::string> pieces;
    if (kind.program == Program::parsplit) {
        const int paragraphs = kind.input == Input::fast ? 200 : 120;
        for (int n = 0; n < paragraphs; ++n)
            pieces.push_back("paragraph " + std::to_string(n) + "\r\n" + std::string(static_cast<size_t>(n % 300), 'x') +
                             "\r\n\r\n");
    } else {
        const int lines = kind.input == Input::fast ? 200000 : 240;
        const int per_piece = kind.input == Input::fast ? lines : 4;
        std::string piece;
        for (int n = 0; n < lines; ++n) {
            piece += std::to_string(n) + " " + std::string(static_cast<size_t>(n % 70), 'y') + "\r\n";
            if ((n + 1) % per_piece == 0) {
                pieces.push_back(piece);
                piece.clear();
            }
        }
    }
    return pieces;
}

std::vector<std::string> arguments_of(const Kind& kind) {
    if (kind.program == Program::parsplit) return {"in.txt"};
    return {"in.txt", "out.txt", "40"};
}

// The file whose appearance shows that the catches are in force and the input is open.
std::string first_output(const Kind& kind) {
    return kind.program == Program::parsplit ? name_of(1) : "out.txt";
}

// Feeds a FIFO piece by piece until told to stop. The FIFO is opened before the program
// starts, which under Wine opens it without waiting for a writer and would otherwise find
// its end at once; opened for reading too, so that no write fails when the program has
// gone. The pieces all fit in the FIFO. They start once the program has the FIFO open:
// bytes in a FIFO that nobody else has open go when it is closed.
class SlowWriter {
public:
    SlowWriter(const std::string& path, std::vector<std::string> pieces)
        : fd_(open(path.c_str(), O_RDWR | O_CLOEXEC)), pieces_(std::move(pieces)) {}
    void start() {
        thread_ = std::thread([this, fd = fd_] {
            for (const std::string& piece : pieces_) {
                if (stopping_ || write(fd, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
            close(fd);
        });
    }
    ~SlowWriter() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
        else if (fd_ >= 0) close(fd_);
    }
    SlowWriter(const SlowWriter&) = delete;
    SlowWriter& operator=(const SlowWriter&) = delete;

private:
    int fd_;
    std::vector<std::string> pieces_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// Kills the program if it has not ended within the limit.
class Watchdog {
public:
    explicit Watchdog(pid_t pid)
        : thread_([this, pid] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!ended_.wait_for(lock, hang_limit, [this] { return done_; })) {
                  hung_ = true;
                  kill(pid, SIGKILL);
              }
          }) {}
    bool stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        ended_.notify_all();
        thread_.join();
        return hung_;
    }

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    bool hung_ = false;
    std::thread thread_;
};

struct Outcome {
    int status;
    std::string console;
    Files files;
    bool hung;
    double seconds_after_start;  // from the first output file to the end
};

// One run; the interrupts come this long after the first output file appeared (none for
// a negative delay), the second one a little after the first.
Outcome run_once(const Kind& kind, const std::vector<std::string>& pieces, double delay, double gap) {
    ScratchDir dir;
    ScratchDir console_dir;
    std::string whole;
    for (const std::string& piece : pieces) whole += piece;
    std::unique_ptr<SlowWriter> writer;
    if (kind.input == Input::fast) {
        dir.write("in.txt", whole);
    } else {
        EXPECT_EQ(mkfifo((dir / "in.txt").c_str(), 0600), 0);
        writer = std::make_unique<SlowWriter>(dir / "in.txt", pieces);
    }

    RunOptions options = in_folder(dir.path());
    if (kind.console == Console::file) options.output_file = console_dir / "console";
    const std::string program = kind.program == Program::parsplit ? PARSPLIT_PATH : PARRESTORE_PATH;
    RunningProgram running(program, arguments_of(kind), options);
    Watchdog watchdog(running.pid());
    const bool started = wait_until_exists(dir / first_output(kind));
    if (writer) writer->start();
    const Clock::time_point start = Clock::now();
    if (started && delay >= 0) {
        std::this_thread::sleep_for(std::chrono::duration<double>(delay));
        running.send(SIGINT);
        if (kind.interrupts == 2) {
            std::this_thread::sleep_for(std::chrono::duration<double>(gap));
            running.send(SIGINT);
        }
    }
    RunResult result = running.finish();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const bool hung = watchdog.stop();
    writer.reset();
    std::string console = kind.console == Console::file ? read_file(console_dir / "console") : result.output;
    Files files = dir.entries();
    files.erase("in.txt");
    const bool wine_failed = result.status == 1 && console.empty();
    EXPECT_TRUE(started || wine_failed) << "the program never created " << first_output(kind) << "; status "
                                        << result.status << ", console " << shown(console);
    return Outcome{result.status, console, files, hung, seconds};
}

// Where the reference console confirms each file: the end of its "OK" and CR LF.
std::vector<size_t> confirmation_ends(const std::string& console) {
    std::vector<size_t> ends;
    for (size_t at = console.find("... OK\r\n"); at != std::string::npos; at = console.find("... OK\r\n", at + 1))
        ends.push_back(at + 8);
    return ends;
}

// Now and then Wine fails to start a program: exit status 1 and no console text, which
// neither program ever gives (both write their title line first). Such a run is run again.
Outcome run_started(const Kind& kind, const std::vector<std::string>& pieces, double delay, double gap) {
    Outcome run = run_once(kind, pieces, delay, gap);
    for (int retry = 0; retry < 2 && run.status == 1 && run.console.empty(); ++retry)
        run = run_once(kind, pieces, delay, gap);
    return run;
}

// The checks for an interrupted run against a whole one.
void expect_sound(const Outcome& run, const Outcome& whole) {
    EXPECT_FALSE(run.hung) << "no end within the limit";
    const bool finished = run.console == whole.console && run.files == whole.files;
    EXPECT_TRUE(run.status == 255 || (run.status == 0 && finished)) << "status " << run.status;
    ASSERT_LE(run.console.size(), whole.console.size()) << shown(run.console);
    ASSERT_EQ(shown(run.console), shown(whole.console.substr(0, run.console.size())));

    const std::vector<size_t> confirmed_at = confirmation_ends(whole.console);
    int unconfirmed = 0;
    for (const auto& [name, bytes] : run.files) {
        SCOPED_TRACE(name);
        auto expected = whole.files.find(name);
        ASSERT_NE(expected, whole.files.end()) << "a file that a whole run does not make";
        if (name != "out.txt") {
            // A file of parsplit is created after its announcement and confirmed after
            // its close.
            const size_t number = static_cast<size_t>(std::stoi(name));
            const size_t announced_at = number == 1 ? whole.console.find("... ") + 4
                                                    : confirmed_at[number - 2] + 24;
            EXPECT_GE(run.console.size(), announced_at) << "created before its announcement";
            if (run.console.size() >= confirmed_at[number - 1]) {
                EXPECT_EQ(bytes, expected->second) << "confirmed but not complete";
                continue;
            }
            ++unconfirmed;
        }
        if (bytes == expected->second) continue;
        EXPECT_EQ(bytes.size() % 128, 0u) << "cut at " << bytes.size();
        EXPECT_EQ(bytes, expected->second.substr(0, bytes.size())) << "not the beginning of the file";
    }
    EXPECT_LE(unconfirmed, 1);
}

std::string kind_name(const Kind& c) {
    return std::string(c.program == Program::parsplit ? "Parsplit" : "Parrestore") +
           (c.console == Console::pipe ? "ConsolePipe" : "ConsoleFile") + (c.input == Input::fast ? "FastInput" : "SlowInput") +
           (c.interrupts == 1 ? "OneInterrupt" : "TwoInterrupts");
}

void PrintTo(const Kind& c, std::ostream* out) { *out << kind_name(c); }

class InterruptStress : public ::testing::TestWithParam<Kind> {};

TEST_P(InterruptStress, EveryRunEndsSoundly) {
    ASSERT_TRUE(windows_programs());
    signal(SIGPIPE, SIG_IGN);  // a slow writer outlives the program it feeds
    const Kind kind = GetParam();
    const std::vector<std::string> pieces = input_pieces(kind);
    const Outcome whole = run_started(kind, pieces, -1, 0);
    ASSERT_EQ(whole.status, 0);
    ASSERT_FALSE(whole.files.empty());

    // Fixed seeds: the same moments each time the test runs.
    std::mt19937 random(static_cast<unsigned>(static_cast<int>(kind.program) * 8 + static_cast<int>(kind.console) * 4 +
                                              static_cast<int>(kind.input) * 2 + kind.interrupts));
    std::uniform_real_distribution<double> moment(0.0, whole.seconds_after_start);
    std::uniform_real_distribution<double> gap(0.0, 0.005);
    int interrupted = 0;
    for (int n = 0; n < runs_per_kind; ++n) {
        const double delay = moment(random);
        SCOPED_TRACE("run " + std::to_string(n) + ", interrupt after " + std::to_string(delay) + " s");
        const Outcome run = run_started(kind, pieces, delay, gap(random));
        expect_sound(run, whole);
        if (run.status == 255) ++interrupted;
    }
    RecordProperty("interrupted_runs", interrupted);
}

std::vector<Kind> every_kind() {
    std::vector<Kind> kinds;
    for (Program program : {Program::parsplit, Program::parrestore})
        for (Console console : {Console::pipe, Console::file})
            for (Input input : {Input::fast, Input::slow})
                for (int interrupts : {1, 2}) kinds.push_back({program, console, input, interrupts});
    return kinds;
}

std::string test_name(const ::testing::TestParamInfo<Kind>& info) { return kind_name(info.param); }

INSTANTIATE_TEST_SUITE_P(Wine, InterruptStress, ::testing::ValuesIn(every_kind()), test_name);

}  // namespace
