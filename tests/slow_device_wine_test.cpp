// The Windows build under Wine on a slow device, which holds a call as a slow network share
// would (tests/support/slow_device.h): a keyboard interrupt while the device holds a call
// of the program ends the run there, not once the device answers, and the run ends as an
// interrupted run does, with its console a beginning of a whole run's and every file whole
// or cut at a whole number of blocks.
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/bytes.h"
#include "tests/support/exec_command.h"
#include "tests/support/running.h"
#include "tests/support/scratch.h"
#include "tests/support/slow_device.h"

namespace {

using namespace textio::testing;
using Files = std::map<std::string, std::string>;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A Wine prefix of the test's own, made and served inside the private mount namespace:
// the Wine server opens the programs' files, and one of another namespace would not see
// the device. Its server and background processes are started here without output and
// ended with the object.
class PrivateWinePrefix {
public:
    PrivateWinePrefix() {
        setenv("WINEPREFIX", path().c_str(), 1);
        setenv("WINEDEBUG", "-all", 1);
        setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
        const std::string command = std::string("{ '") + PAR_TEST_WINESERVER + "' -p5; exec '" + PAR_TEST_WINE +
                                    "' wineboot --init; } </dev/null >/dev/null 2>&1";
        made_ = std::system(command.c_str()) == 0;
    }
    ~PrivateWinePrefix() {
        const std::string command = std::string("'") + PAR_TEST_WINESERVER + "' -k </dev/null >/dev/null 2>&1";
        (void)std::system(command.c_str());
    }
    PrivateWinePrefix(const PrivateWinePrefix&) = delete;
    PrivateWinePrefix& operator=(const PrivateWinePrefix&) = delete;
    bool made() const { return made_; }

private:
    std::string path() const { return dir_ / "prefix"; }
    ScratchDir dir_;
    bool made_ = false;
};

// A run through Wine's loader in a folder, its console a pipe, started by the test itself
// so that it runs in the test's namespace and prefix.
class WineRun {
public:
    WineRun(const std::string& folder, const std::vector<std::string>& words) {
        int ends[2];
        if (pipe(ends) != 0) throw std::runtime_error("pipe failed");
        std::vector<std::string> words_of_command{PAR_TEST_WINE};
        words_of_command.insert(words_of_command.end(), words.begin(), words.end());
        const PreparedCommand command(words_of_command);
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            if (dup2(ends[1], 1) < 0 || chdir(folder.c_str()) != 0) _exit(126);
            close(ends[0]);
            close(ends[1]);
            command.exec();
        }
        close(ends[1]);
        reader_ = std::thread([this, output = ends[0]] {
            char bytes[4096];
            for (ssize_t got; (got = read(output, bytes, sizeof bytes)) > 0;) console_.append(bytes, static_cast<size_t>(got));
            close(output);
        });
    }
    ~WineRun() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (reader_.joinable()) reader_.join();
    }
    WineRun(const WineRun&) = delete;
    WineRun& operator=(const WineRun&) = delete;

    // Waits for the end, at most for this long; the exit status, or -2 if still running.
    int wait_for_end(milliseconds limit) {
        for (const Clock::time_point until = Clock::now() + limit; !ended_;) {
            int wait_status = 0;
            if (waitpid(pid_, &wait_status, WNOHANG) == pid_) {
                ended_ = true;
                status_ = status_of(wait_status);
            } else if (Clock::now() >= until) {
                return -2;
            } else {
                std::this_thread::sleep_for(milliseconds(5));
            }
        }
        return status_;
    }
    // All that it wrote, once it has ended and so has whatever kept its console open.
    std::string console() {
        if (reader_.joinable()) reader_.join();
        return console_;
    }

private:
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = -1;
    std::thread reader_;
    std::string console_;
};

// A file that the stop cut: the start of the whole file, in whole blocks, or all of it.
bool is_cut_or_whole(const std::string& found, const std::string& whole) {
    return found == whole || (found.size() % 128 == 0 && whole.compare(0, found.size(), found) == 0);
}

std::string paragraphs(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "paragraph " + std::to_string(i) + std::string(60, 'x') + "\r\n\r\n";
    return text;
}

std::string long_lines() {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "word" + std::to_string(i) + (i % 10 == 9 ? "\r\n" : " ");
    return text;
}

struct DeviceCase {
    const char* what;
    const char* event;  // the console's control event sent: its number
    const char* program;
    std::vector<std::string> words;  // DEVICE/ stands for the device's folder
    Files on_device;                 // before the run
    Files in_folder;                 // the run's folder, before the run
    HeldCall call;
    std::string held_name;
    int passed;
    uint64_t from_offset;
};

std::vector<std::string> with_device(const std::vector<std::string>& words, const std::string& device) {
    std::vector<std::string> given;
    for (const std::string& word : words)
        given.push_back(word.rfind("DEVICE/", 0) == 0 ? device + word.substr(6) : word);
    return given;
}

struct Outcome {
    int status;
    std::string console;
    Files on_device;
    Files in_folder;
    bool ended_while_held;
};

// One run of the case; with an interrupt, once the device holds the call. The test aid
// starts the program and sends it the event as Windows does, by starting a thread in it
// at the console's control routine, once the file "ready" exists. A signal would not do:
// Wine takes SIGINT for Ctrl-C on whichever thread the system gives it to, and on a
// thread that the device holds it waits with it.
Outcome run_case(const DeviceCase& c, bool interrupted) {
    ScratchDir dir;
    const std::string device_folder = dir / "device";
    const std::string folder = dir / "run";
    std::filesystem::create_directory(device_folder);
    std::filesystem::create_directory(folder);
    SlowDevice device(device_folder);
    if (!device.error().empty()) throw std::runtime_error(device.error());
    for (const auto& [name, bytes] : c.on_device) write_file(device_folder + "/" + name, bytes);
    for (const auto& [name, bytes] : c.in_folder) write_file(folder + "/" + name, bytes);
    if (interrupted) device.hold(c.call, c.held_name, c.passed, "wineserver", c.from_offset);

    Outcome outcome{-1, "", {}, {}, false};
    {
        std::vector<std::string> words{c.program};
        if (interrupted) words = {TEST_AID_PATH, "console-event", c.event, dir / "ready", "Z:" + std::string(c.program)};
        for (const std::string& word : with_device(c.words, device_folder)) words.push_back(word);
        WineRun run(folder, words);
        if (interrupted) {
            EXPECT_TRUE(device.wait_until_held(milliseconds(60000))) << "the device never held the call";
            write_file(dir / "ready", "");
            // Ended within the device's hold, or only once it let the call go.
            outcome.status = run.wait_for_end(milliseconds(10000));
            outcome.ended_while_held = outcome.status != -2 && device.holding();
            device.release();
        }
        if (outcome.status == -2 || !interrupted) outcome.status = run.wait_for_end(milliseconds(60000));
        outcome.console = run.console();
    }
    outcome.on_device = device.files();
    outcome.in_folder = folder_entries(folder);
    return outcome;
}

// Each file as it was before the run, or as a whole run leaves it or cut from that.
void expect_cut_files(const Files& found, const Files& before, const Files& whole) {
    for (const auto& [name, bytes] : found) {
        const auto it = whole.find(name);
        ASSERT_NE(it, whole.end()) << name << " made, which a whole run does not make";
        const auto was = before.find(name);
        if (was != before.end() && was->second == bytes) continue;
        EXPECT_TRUE(is_cut_or_whole(bytes, it->second)) << name << ": " << bytes.size() << " of " << it->second.size();
    }
}

// For each call that a slow device may hold: the read of an input, the look at its
// identity once open, the look at an existing output before it is emptied, and the close
// of an output; Wine keeps a file's DOS attributes in an extended attribute, which it
// reads for each look at an open file.
TEST(SlowDevice, AnInterruptEndsTheRunWhileTheDeviceHoldsACall) {
    ASSERT_TRUE(windows_programs());
    const std::string why = enter_private_mount_namespace();
    if (!why.empty()) GTEST_SKIP() << "no mount namespace of the test's own: " << why;
    {
        ScratchDir probe;
        SlowDevice device(probe.path());
        if (!device.error().empty()) GTEST_SKIP() << "no FUSE file system here: " << device.error();
    }
    PrivateWinePrefix prefix;
    ASSERT_TRUE(prefix.made()) << "wineboot failed in the private prefix";

    const std::vector<DeviceCase> cases = {
        {"a read of the input, and Ctrl-C", "0", PARSPLIT_PATH, {"DEVICE/in.txt"}, {{"in.txt", paragraphs(1500)}}, {},
         HeldCall::read, "in.txt", 0, 65536},
        {"the look at the input's identity, and logging off", "5", PARSPLIT_PATH, {"DEVICE/in.txt"},
         {{"in.txt", paragraphs(1500)}}, {}, HeldCall::extended_attributes, "in.txt", 0, 0},
        {"the look at an existing output, and Ctrl-Break", "1", PARRESTORE_PATH, {"in.txt", "DEVICE/out.txt", "60"},
         {{"out.txt", "old\r\n"}}, {{"in.txt", long_lines()}}, HeldCall::extended_attributes, "out.txt", 0, 0},
        {"the close of an output, and closing the console", "2", PARRESTORE_PATH, {"in.txt", "DEVICE/out.txt", "60"}, {},
         {{"in.txt", long_lines()}}, HeldCall::flush, "out.txt", 0, 0},
    };
    for (const DeviceCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome whole = run_case(c, false);
        ASSERT_EQ(whole.status, 0) << shown(whole.console);
        const Outcome cut = run_case(c, true);
        EXPECT_TRUE(cut.ended_while_held) << "the run ended only once the device let the call go";
        EXPECT_EQ(cut.status, 255);
        ASSERT_LE(cut.console.size(), whole.console.size()) << shown(cut.console);
        EXPECT_EQ(shown(cut.console), shown(whole.console.substr(0, cut.console.size())));
        expect_cut_files(cut.on_device, c.on_device, whole.on_device);
        expect_cut_files(cut.in_folder, c.in_folder, whole.in_folder);
    }
}

}  // namespace
