// The Windows build under Wine with a terminal as its console, which Wine then takes for
// the console itself (its console program draws the text on the terminal), and Ctrl-C
// typed into the terminal at random moments: the console shows no text twice.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "parsplit/messages.h"
#include "tests/support/bytes.h"
#include "tests/support/exec_command.h"
#include "tests/support/numbered_names.h"
#include "tests/support/running.h"
#include "tests/support/scratch.h"

namespace {

using namespace textio::testing;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A run whose standard handles are the terminal, its controlling one, in a session of
// its own, so that the terminal's console program reads what is typed there.
struct TerminalRun {
    int status = -1;     // the exit status, or -2 when it was killed for its hang
    std::string screen;  // all that came out of the terminal
    bool typed = false;  // Ctrl-C was typed
    double seconds = 0;  // from the file started to the program's end
};

// Runs Wine's loader with the program and its words in the folder, and types Ctrl-C
// into the terminal this long after the file started exists; a run still going after
// hang_limit is killed.
TerminalRun run_in_terminal(const std::string& folder, const std::vector<std::string>& command,
                            const std::string& started, double typed_after_seconds, milliseconds hang_limit) {
    TerminalRun run;
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) throw std::runtime_error("no terminal");
    char name[64];
    if (ptsname_r(master, name, sizeof name) != 0) throw std::runtime_error("no terminal");
    // What the terminal shows is read here as it comes, but Ctrl-C typed makes the line
    // discipline throw away what the console program has written and this side has not yet
    // taken (a whole drawing of "OK" or of "opening N..."), unless NOFLSH is set; and its
    // echo of ^C, which may fall within a drawing, is none of the program's text.
    termios settings{};
    if (tcgetattr(master, &settings) != 0) throw std::runtime_error("no terminal");
    settings.c_lflag |= NOFLSH;
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    if (tcsetattr(master, TCSANOW, &settings) != 0) throw std::runtime_error("no terminal");
    const PreparedCommand prepared(
        command, {std::string("WINEPREFIX=") + PAR_TEST_WINE_PREFIX, "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml="});
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        setsid();
        const int terminal = open(name, O_RDWR);  // the session's controlling terminal
        if (terminal < 0 || dup2(terminal, 0) < 0 || dup2(terminal, 1) < 0 || dup2(terminal, 2) < 0) _exit(126);
        if (chdir(folder.c_str()) != 0) _exit(126);
        prepared.exec();
    }
    const Clock::time_point begun = Clock::now();
    std::optional<Clock::time_point> started_at;
    int wait_status = 0;
    bool ended = false;
    // Until the program has ended and its console program has drawn the rest: the
    // terminal answers EIO once nobody holds it, or is quiet for half a second.
    Clock::time_point last_output = Clock::now();
    for (;;) {
        if (!ended && waitpid(pid, &wait_status, WNOHANG) == pid) {
            ended = true;
            last_output = Clock::now();
            if (started_at) run.seconds = std::chrono::duration<double>(last_output - *started_at).count();
        }
        if (ended && Clock::now() - last_output > milliseconds(500)) break;
        const Clock::time_point now = Clock::now();
        if (!ended && now - begun > hang_limit) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            run.status = -2;
            close(master);
            return run;
        }
        if (!started_at && access((folder + "/" + started).c_str(), F_OK) == 0) started_at = now;
        if (started_at && !run.typed && now - *started_at >= std::chrono::duration<double>(typed_after_seconds)) {
            run.typed = write(master, "\x03", 1) == 1;
        }
        pollfd readable{master, POLLIN, 0};
        if (poll(&readable, 1, 5) > 0) {
            char bytes[4096];
            const ssize_t got = read(master, bytes, sizeof bytes);
            if (got <= 0 && ended) break;
            if (got > 0) {
                run.screen.append(bytes, static_cast<size_t>(got));
                last_output = Clock::now();
            }
        }
    }
    close(master);
    run.status = status_of(wait_status);
    return run;
}

// The text of parsplit's announcements and confirmations on the screen, in order: the
// number of each file announced, and 0 for each confirmation. The console program draws
// with escape sequences of its own (a space may be a move of the cursor), which are left
// out.
std::vector<int> announcements_on(const std::string& screen) {
    static const std::regex escapes("\x1b\\[[0-9;?]*[ -/]*[@-~]|\x1b\\][^\x07\x1b]*(\x07|\x1b\\\\)|\x1b[()][0-9A-Za-z]");
    const std::string text = std::regex_replace(screen, escapes, "");
    static const std::regex tokens(std::string(parsplit::messages::opening) + "([0-9]{8})\\.txt\\.\\.\\.|" +
                                   parsplit::messages::confirmation);
    std::vector<int> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), tokens); it != std::sregex_iterator(); ++it)
        found.push_back((*it)[1].matched ? std::stoi((*it)[1].str()) : 0);
    return found;
}

// Paragraphs of one line each, a file each, enough that a run lasts a few seconds.
std::string paragraphs(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "p" + std::to_string(i) + "\r\n\r\n";
    return text;
}

// Wine's console answers a write that Ctrl-C cancelled as cancelled, having shown its
// text all the same; a stop that wrote the block again would show "opening N..." or "OK"
// twice. Each file is announced once, in order, and confirmed at most once, before the
// next is announced.
TEST(TerminalConsole, CtrlCShowsNoTextTwice) {
    ASSERT_TRUE(windows_programs());
    constexpr int runs = 40;
    const std::string input = paragraphs(4000);
    const auto run_once = [&](double typed_after) {
        ScratchDir dir;
        dir.write("in.txt", input);
        return run_in_terminal(dir.path(), {PAR_TEST_WINE, PARSPLIT_PATH, "in.txt"}, numbered_name(1), typed_after,
                               milliseconds(60000));
    };
    // Every file announced once, in order, and confirmed once before the next, but for the
    // last one of a cut run.
    const auto expect_each_once = [](const TerminalRun& run) {
        ASSERT_NE(run.status, -2) << "no end within a minute";
        ASSERT_TRUE(run.status == 255 || run.status == 0) << "status " << run.status << "; " << shown(run.screen);
        const std::vector<int> found = announcements_on(run.screen);
        ASSERT_FALSE(found.empty()) << shown(run.screen);
        int announced = 0;
        bool confirmed = true;
        for (int token : found) {
            if (token == 0) {
                ASSERT_FALSE(confirmed) << "a confirmation twice after file " << announced << "; " << shown(run.screen);
                confirmed = true;
            } else {
                ASSERT_EQ(token, announced + 1) << "after file " << announced << "; " << shown(run.screen);
                ASSERT_TRUE(confirmed) << "file " << announced << " not confirmed; " << shown(run.screen);
                announced = token;
                confirmed = false;
            }
        }
    };
    // A whole run, which gives the span of the moments: the first 80% of it.
    const TerminalRun whole = run_once(1e9);
    ASSERT_EQ(whole.status, 0) << shown(whole.screen);
    expect_each_once(whole);
    std::mt19937 random(20270103);
    std::uniform_real_distribution<double> moment(0.0, 0.8 * whole.seconds);
    int interrupted = 0;
    for (int i = 0; i < runs; ++i) {
        const double typed_after = moment(random);
        SCOPED_TRACE("run " + std::to_string(i) + ", Ctrl-C " + std::to_string(typed_after) + " s after the start");
        const TerminalRun run = run_once(typed_after);
        expect_each_once(run);
        interrupted += run.status == 255;
    }
    // Typed within the run, Ctrl-C cuts most runs short.
    EXPECT_GT(interrupted, runs / 2);
}

}  // namespace
