// Keyboard interrupts at random moments of whole runs of both programs: the input a file
// or a FIFO that fills slowly, the console a pipe, a file or a terminal, one interrupt or
// two. Whatever the moment, a run ends with 255 (or 0 when it finished first), its
// console is a prefix of a full run's console with nothing lost or twice, every file
// that was confirmed is complete, and the file that was being written is cut at a whole
// number of 128-byte blocks.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

namespace textio {
namespace {

using testing::RunOptions;
using testing::RunResult;
using testing::ScratchDir;
using testing::shown;
using Files = std::map<std::string, std::string>;
using std::chrono::milliseconds;

const std::string parsplit = PARSPLIT_PATH;
const std::string parrestore = PARRESTORE_PATH;

std::string name_of(int number) {
    char name[16];
    std::snprintf(name, sizeof name, "%08d.txt", number);
    return name;
}

bool starts_with(const std::string& text, const std::string& head) { return text.compare(0, head.size(), head) == 0; }

// A file cut by the stop: the start of the whole file, in whole blocks, or all of it.
bool is_cut_or_whole(const std::string& found, const std::string& whole) {
    return found == whole || (found.size() % 128 == 0 && starts_with(whole, found));
}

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

std::string wrapped_input(std::mt19937& random) {
    std::string text;
    while (text.size() < 200000) text += std::string(50 + random() % 23, 'w') + "\r\n";
    return text;
}

enum class Console { pipe, file, terminal };

struct Trial {
    bool splitting;
    bool slow_input;
    Console console;
    int interrupts;
    int first_delay_us;
    int second_delay_us;
    std::string describe() const {
        const char* consoles[] = {"pipe", "file", "terminal"};
        return std::string(splitting ? "parsplit" : "parrestore") + (slow_input ? ", slow FIFO" : ", file") +
               ", console " + consoles[static_cast<int>(console)] + ", " + std::to_string(interrupts) +
               " interrupt(s) after " + std::to_string(first_delay_us) + " us";
    }
};

struct FullRun {
    std::string input;
    std::string console;
    Files files;  // what the program made, in.txt left out
};

std::vector<std::string> words_of(bool splitting) {
    if (splitting) return {"in.txt"};
    return {"in.txt", "out.txt", "60"};
}

Files made_files(const ScratchDir& dir) {
    Files files = dir.entries();
    files.erase("in.txt");
    return files;
}

FullRun full_run(bool splitting, const std::string& input) {
    ScratchDir dir;
    dir.write("in.txt", input);
    RunResult run = testing::run_program(splitting ? parsplit : parrestore, words_of(splitting),
                                         testing::in_folder(dir.path()));
    EXPECT_EQ(run.status, 0);
    return FullRun{input, run.output, made_files(dir)};
}

// Writes the input into the FIFO a little at a time, until all of it is there or the
// run is over. The FIFO is opened for reading too, so that this never waits for the
// program to open it.
class SlowFeeder {
public:
    SlowFeeder(const std::string& fifo, const std::string& bytes, unsigned seed)
        : fd_(open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)), thread_([this, bytes, seed] { feed(bytes, seed); }) {}
    ~SlowFeeder() {
        over_ = true;
        thread_.join();
        if (fd_ >= 0) close(fd_);
    }

private:
    void feed(const std::string& bytes, unsigned seed) {
        std::mt19937 random(seed);
        size_t at = 0;
        while (!over_ && at < bytes.size()) {
            const size_t chunk = std::min<size_t>(bytes.size() - at, 64 + random() % 1024);
            ssize_t written = write(fd_, bytes.data() + at, chunk);
            if (written > 0) at += static_cast<size_t>(written);
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 1500));
        }
        // The program reads to the end only once no writer is left.
        if (!over_) {
            close(fd_);
            fd_ = -1;
        }
    }

    int fd_;
    std::atomic<bool> over_{false};
    std::thread thread_;
};

void check_trial(const Trial& trial, const FullRun& full, unsigned seed) {
    SCOPED_TRACE(trial.describe());
    ScratchDir dir;
    ScratchDir console_dir;
    RunOptions options = testing::in_folder(dir.path());
    if (trial.console == Console::file) options.output_file = console_dir / "console.txt";
    options.terminal_output = trial.console == Console::terminal;
    std::unique_ptr<SlowFeeder> feeder;
    if (trial.slow_input) {
        ASSERT_EQ(mkfifo((dir / "in.txt").c_str(), 0600), 0);
        feeder = std::make_unique<SlowFeeder>(dir / "in.txt", full.input, seed);
    } else {
        dir.write("in.txt", full.input);
    }

    testing::RunningProgram running(trial.splitting ? parsplit : parrestore, words_of(trial.splitting), options);
    ASSERT_TRUE(running.wait_until_catching(SIGINT));
    std::this_thread::sleep_for(std::chrono::microseconds(trial.first_delay_us));
    running.send(SIGINT);
    if (trial.interrupts > 1) {
        std::this_thread::sleep_for(std::chrono::microseconds(trial.second_delay_us));
        running.send(SIGINT);
    }
    RunResult run = running.finish_within(milliseconds(20000));
    feeder.reset();
    if (trial.console == Console::file) run.output = testing::read_file(console_dir / "console.txt");

    ASSERT_NE(run.status, -2) << "no end in 20 s";
    // Once a stop sequence has put back the system's own handling, an interrupt ends the
    // process as the signal does: after a complete run, or as the second of two, after
    // the first one's sequence has written out the console.
    const bool ended_by_signal = run.status == 1000 + SIGINT;
    ASSERT_TRUE(run.status == 255 || run.status == 0 || ended_by_signal) << run.status;
    ASSERT_TRUE(starts_with(full.console, run.output)) << shown(run.output);
    Files files = made_files(dir);
    if (!trial.slow_input) {
        EXPECT_TRUE(testing::read_file(dir / "in.txt") == full.input);
    }
    if (run.status == 0 || (ended_by_signal && trial.interrupts == 1)) {
        EXPECT_TRUE(run.output == full.console) << shown(run.output);
        EXPECT_TRUE(files == full.files) << files.size() << " files";
        return;
    }
    if (!trial.splitting) {
        ASSERT_LE(files.size(), 1u);
        if (files.empty()) return;
        ASSERT_EQ(files.count("out.txt"), 1u);
        EXPECT_TRUE(is_cut_or_whole(files["out.txt"], full.files.at("out.txt"))) << files["out.txt"].size();
        return;
    }
    // Every file made was announced, and all but the last were confirmed.
    for (int n = 1; n <= static_cast<int>(files.size()); ++n) {
        const std::string name = name_of(n);
        ASSERT_EQ(files.count(name), 1u) << name;
        const std::string& whole = full.files.at(name);
        if (run.output.find("opening " + name + "... OK") != std::string::npos) {
            EXPECT_TRUE(files[name] == whole) << name << " " << files[name].size();
        } else {
            EXPECT_NE(run.output.find("opening " + name + "... "), std::string::npos) << name;
            EXPECT_EQ(n, static_cast<int>(files.size())) << name;
            EXPECT_TRUE(is_cut_or_whole(files[name], whole)) << name << " " << files[name].size();
        }
    }
}

TEST(InterruptStress, EveryMomentEndsConsistently) {
    std::mt19937 random(20261220);
    const FullRun split = full_run(true, split_input(random));
    const FullRun restore = full_run(false, wrapped_input(random));

    constexpr size_t threads = 8;
    constexpr size_t trials_per_thread = 50;
    std::vector<std::vector<Trial>> plans(threads);
    for (auto& plan : plans) {
        for (size_t t = 0; t < trials_per_thread; ++t) {
            Trial trial{};
            trial.splitting = random() % 2 == 0;
            trial.slow_input = random() % 2 == 0;
            trial.console = static_cast<Console>(random() % 3);
            trial.interrupts = 1 + static_cast<int>(random() % 2);
            trial.first_delay_us = static_cast<int>(random() % (trial.slow_input ? 60000 : 4000));
            trial.second_delay_us = static_cast<int>(random() % 3000);
            plan.push_back(trial);
        }
    }
    std::vector<std::thread> workers;
    for (size_t w = 0; w < threads; ++w) {
        workers.emplace_back([&, w] {
            for (size_t t = 0; t < trials_per_thread; ++t) {
                const Trial& trial = plans[w][t];
                check_trial(trial, trial.splitting ? split : restore, static_cast<unsigned>(w * 1000 + t));
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
}

// The console pipe fills and nobody reads it; an interrupt then meets the console's
// write. Once the pipe is read, every file that was made has its announcement there.
TEST(InterruptStress, ConsoleTextIsKeptWhenTheInterruptMeetsItsWrite) {
    ScratchDir dir;
    std::string input;
    for (int i = 0; i < 5000; ++i) input += "p" + std::to_string(i) + "\r\n\r\n";
    dir.write("in.txt", input);
    RunOptions options = testing::in_folder(dir.path());
    options.pipe_size = 4096;
    testing::RunningProgram running(parsplit, {"in.txt"}, options);
    ASSERT_TRUE(running.wait_until_writing());
    running.send(SIGINT);
    // The pipe is read only once the interrupt has reached the program: read earlier, it
    // would let the write go through first.
    while (running.signal_blocked_or_pending(SIGINT)) std::this_thread::sleep_for(milliseconds(1));
    running.wait_until_writing();
    RunResult run = running.finish();
    EXPECT_EQ(run.status, 255);
    const Files files = made_files(dir);
    ASSERT_FALSE(files.empty());
    const std::string last = name_of(static_cast<int>(files.size()));
    EXPECT_NE(run.output.find("opening " + last + "... "), std::string::npos)
        << last << " made, the console ends in " << shown(run.output.substr(run.output.size() - 60));
}

}  // namespace
}  // namespace textio
