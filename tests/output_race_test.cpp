// Output names that change while the programs open them: a neighbour that swaps the name
// between a dangling link and a link to a file that must be kept, or between a file and a
// FIFO that nobody may write, and two runs that make the same new file at once.
#include <fcntl.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/bytes.h"
#include "tests/support/fs_settings.h"
#include "tests/support/neighbours.h"
#include "tests/support/running.h"
#include "tests/support/scratch.h"
#include "tests/support/waits.h"

namespace textio {
namespace {

using testing::Followed;
using testing::FsSetting;
using testing::FsSettingsLock;
using testing::in_folder;
using testing::RunOptions;
using testing::name_exchanges;
using testing::Neighbour;
using testing::RunResult;
using testing::ScratchDir;
using testing::shown;

// Swaps the name between a link to a file in a missing folder and a link to the kept
// file; each link is put in place by a rename, so the name always exists.
std::function<void()> link_swaps(const std::string& path, const std::string& kept) {
    return [dangling = path + ".a", linked = path + ".b", path, kept] {
        unlink(dangling.c_str());
        (void)symlink("/nonexistent/none", dangling.c_str());
        rename(dangling.c_str(), path.c_str());
        unlink(linked.c_str());
        (void)symlink(kept.c_str(), linked.c_str());
        rename(linked.c_str(), path.c_str());
    };
}

struct Program {
    const char* name;
    std::string path;
    std::vector<std::string> words;  // the input is in.txt
    std::string output;              // the first output name
};

const Program programs[] = {
    {"parrestore", PARRESTORE_PATH, {"in.txt", "out.txt", "60"}, "out.txt"},
    {"parsplit", PARSPLIT_PATH, {"in.txt"}, "00000001.txt"},
};

// Whatever the moment of the swap, a file that nobody may write (root could) and the
// program's own input are never written: each run refuses the name, or finds the link's
// target in a missing folder.
TEST(OutputRaces, ALinkSwappedDuringTheOpenNeverReachesAKeptFile) {
    constexpr int runs = 150;
    const std::string input = "a line\r\n\r\nanother\r\n";
    const std::string kept_bytes = "keep\r\n";
    for (const Program& program : programs) {
        for (const char* kept : {"keep.txt", "in.txt"}) {
            SCOPED_TRACE(std::string(program.name) + ", the link to " + kept);
            ScratchDir dir;
            dir.write("in.txt", input);
            dir.write("keep.txt", kept_bytes);
            ASSERT_EQ(chmod((dir / "keep.txt").c_str(), 0444), 0);
            std::map<int, int> statuses;
            Neighbour swapper(link_swaps(dir / program.output, kept));
            ASSERT_TRUE(testing::wait_until_exists(dir / program.output));
            for (int run = 0; run < runs; ++run) {
                testing::RunningProgram running(program.path, program.words, in_folder(dir.path()));
                const RunResult result = running.finish_within(testing::run_hang_limit);
                ++statuses[result.status];
                const bool kept_as_they_were =
                    testing::read_file(dir / "keep.txt") == kept_bytes && testing::read_file(dir / "in.txt") == input;
                ASSERT_TRUE(kept_as_they_were) << "written in run " << run << ", status " << result.status << ", console "
                                               << shown(result.output);
                ASSERT_NE(result.status, 0) << shown(result.output);
            }
            for (const auto& [status, count] : statuses)
                RecordProperty(std::string(program.name) + (kept == std::string("in.txt") ? "_input" : "_read_only") +
                                   "_status_" + std::to_string(status),
                               count);
        }
    }
}

// A FIFO that nobody may write is refused at once, whatever the moment at which it takes
// the output's name from a file: no run waits for a reader. A run that meets the file
// writes it.
TEST(OutputRaces, AFifoSwappedInDuringTheOpenIsNeverWaitedFor) {
    constexpr int runs = 150;
    for (const Program& program : programs) {
        SCOPED_TRACE(program.name);
        ScratchDir dir;
        dir.write("in.txt", "only\r\n");
        dir.write(program.output, "old\r\n");
        ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0444), 0);
        const int refused = program.name == std::string("parsplit") ? 5 : 2;
        std::map<int, int> statuses;
        {
            Neighbour exchanger(name_exchanges(dir / program.output, dir / "fifo"));
            for (int run = 0; run < runs; ++run) {
                testing::RunningProgram running(program.path, program.words, in_folder(dir.path()));
                const RunResult result = running.finish_within(testing::run_hang_limit);
                ++statuses[result.status];
                ASSERT_TRUE(result.status == 0 || result.status == refused)
                    << "run " << run << ", status " << result.status << ", console " << shown(result.output);
            }
        }
        // The FIFO is left as it was, under one of the two names.
        struct stat fifo;
        ASSERT_EQ(lstat((dir / "fifo").c_str(), &fifo), 0);
        if (!S_ISFIFO(fifo.st_mode)) {
            ASSERT_EQ(lstat((dir / program.output).c_str(), &fifo), 0);
        }
        EXPECT_TRUE(S_ISFIFO(fifo.st_mode));
        EXPECT_EQ(fifo.st_mode & 07777, 0444u);
        for (const auto& [status, count] : statuses)
            RecordProperty(std::string(program.name) + "_fifo_status_" + std::to_string(status), count);
    }
}

// An empty file that nobody may write, which a neighbour exchanges with the output's name
// (a link to a new name, or a link into a missing folder), under a umask that leaves a new
// file no write bit either: whatever the moment of the exchange, the file that was there
// is never written, and a new file that a run made is its copy.
TEST(OutputRaces, AnEmptyFileOfNoWriteBitExchangedWithALinkIsNeverWritten) {
    constexpr int runs = 100;
    for (const Program& program : programs) {
        for (const int umask_value : {0222, 0277}) {
            for (const char* target : {"fresh.txt", "/nonexistent/none"}) {
                SCOPED_TRACE(std::string(program.name) + ", umask 0" + std::to_string(umask_value / 64) +
                             std::to_string(umask_value / 8 % 8) + std::to_string(umask_value % 8) + ", a link to " +
                             target);
                ScratchDir dir;
                dir.write("in.txt", "a line\r\n");
                dir.write("kept.txt", "");
                ASSERT_EQ(chmod((dir / "kept.txt").c_str(), 0400), 0);
                const Followed kept(dir / "kept.txt");
                ASSERT_EQ(symlink(target, (dir / program.output).c_str()), 0);
                std::map<int, int> statuses;
                {
                    Neighbour exchanger(name_exchanges(dir / program.output, dir / "kept.txt"));
                    for (int run = 0; run < runs; ++run) {
                        RunOptions options = in_folder(dir.path());
                        options.umask_value = umask_value;
                        testing::RunningProgram running(program.path, program.words, options);
                        const RunResult result = running.finish_within(testing::run_hang_limit);
                        ++statuses[result.status];
                        ASSERT_EQ(kept.size(), 0) << "written in run " << run << ", status " << result.status;
                        ASSERT_NE(result.status, -2) << "run " << run << " still waited";
                        unlink((dir / "fresh.txt").c_str());
                    }
                }
                for (const auto& [status, count] : statuses)
                    RecordProperty(std::string(program.name) + "_umask_" + std::to_string(umask_value) + "_status_" +
                                       std::to_string(status),
                                   count);
            }
        }
    }
}

struct GuardCase {
    const char* what;
    const char* protected_fifos;     // the value for the run, or none
    const char* protected_symlinks;  // the same
    // Makes what takes turns with the other user's file at this path, in the shared
    // folder: gives the handle of a socket bound there, which the test keeps open, or -1.
    std::function<int(const std::string& path)> make;
};

int bound_socket(const std::string& path) {
    const int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (sock < 0 || path.size() >= sizeof address.sun_path) return -1;
    std::strcpy(address.sun_path, path.c_str());
    if (bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
    return sock;
}

const GuardCase guard_cases[] = {
    {"a socket", nullptr, nullptr, bound_socket},
    {"a FIFO that anyone may write, with fs.protected_fifos=0", "0", nullptr,
     [](const std::string& path) {
         EXPECT_EQ(mkfifo(path.c_str(), 0666), 0);
         EXPECT_EQ(chmod(path.c_str(), 0666), 0);
         return -1;
     }},
    {"a link to a FIFO outside the folder, with fs.protected_symlinks=0", nullptr, "0",
     [](const std::string& path) {
         const std::string fifo = path.substr(0, path.rfind('/')) + "/../outside.fifo";
         EXPECT_EQ(mkfifo(fifo.c_str(), 0666), 0);
         EXPECT_EQ(chmod(fifo.c_str(), 0666), 0);
         EXPECT_EQ(symlink("../outside.fifo", path.c_str()), 0);
         return -1;
     }},
};

// In a sticky folder that a group writes, another user's file that anyone may write is
// one that the system refuses to an open that creates (fs.protected_regular=2), also for
// root. A neighbour exchanges it with a socket, a FIFO or a link under the output's name:
// whatever the moment, no run writes it.
TEST(OutputRaces, TheSystemsGuardsOfASharedFolderHoldWhateverComesBetweenTheCalls) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    constexpr int runs = 100;
    std::string skipped;
    // Held for the whole test: the same test of another build, side by side, would put the
    // settings back under the runs of this one.
    const FsSettingsLock settings(FsSettingsLock::Use::change);
    for (const GuardCase& c : guard_cases) {
        FsSetting regular("protected_regular", "2");
        FsSetting fifos("protected_fifos", c.protected_fifos);
        FsSetting symlinks("protected_symlinks", c.protected_symlinks);
        const std::string why_not = regular.error() + fifos.error() + symlinks.error();
        if (!why_not.empty()) {
            skipped += std::string(c.what) + ": " + why_not + "; ";
            continue;
        }
        for (const Program& program : programs) {
            SCOPED_TRACE(std::string(program.name) + ", " + c.what);
            ScratchDir top;
            ASSERT_EQ(mkdir((top / "shared").c_str(), 0770), 0);
            ASSERT_EQ(chmod((top / "shared").c_str(), 01770), 0);
            const std::string shared = top / "shared";
            testing::write_file(shared + "/in.txt", "a line\r\n");
            testing::write_file(shared + "/victim.txt", "keep\r\n");
            ASSERT_EQ(chmod((shared + "/victim.txt").c_str(), 0666), 0);
            ASSERT_EQ(chown((shared + "/victim.txt").c_str(), 65534, 65534), 0);
            const Followed victim(shared + "/victim.txt");
            const int sock = c.make(shared + "/" + program.output);
            std::map<int, int> statuses;
            {
                Neighbour exchanger(name_exchanges(shared + "/" + program.output, shared + "/victim.txt"));
                for (int run = 0; run < runs; ++run) {
                    testing::RunningProgram running(program.path, program.words, in_folder(shared));
                    const RunResult result = running.finish_within(testing::run_hang_limit);
                    ++statuses[result.status];
                    ASSERT_EQ(victim.size(), 6) << "written in run " << run << ", status " << result.status;
                    ASSERT_NE(result.status, -2) << "run " << run << " still waited";
                }
            }
            if (sock >= 0) close(sock);
            // The victim's bytes, read under whichever name holds it.
            EXPECT_EQ(testing::read_file(victim.name_among({shared + "/victim.txt", shared + "/" + program.output})),
                      "keep\r\n");
            for (const auto& [status, count] : statuses)
                RecordProperty(std::string(program.name) + "_guard_status_" + std::to_string(status), count);
        }
    }
    if (!skipped.empty()) GTEST_SKIP() << "the other cases ran; skipped " << skipped;
}

// Where /proc is hidden (a tmpfs over it in a mount namespace), a FIFO that anyone may
// write exchanged with one that nobody may write is never waited for once the one that
// nobody may write is under the name: every run ends.
TEST(OutputRaces, WithoutProcAFifoThatNobodyMayWriteIsNeverWaitedFor) {
    const std::string hide_proc = "mount -t tmpfs none /proc && exec ";
    const std::string emulator = testing::emulator_command();
    RunOptions host;
    host.host_program = true;
    if (testing::run_program("/usr/bin/unshare",
                             {"--mount", "--propagation", "private", "sh", "-c", hide_proc + "\"$0\"", "/bin/true"},
                             host).status != 0)
        GTEST_SKIP() << "no mount namespace with a tmpfs over /proc here";
    constexpr int runs = 100;
    for (const Program& program : programs) {
        SCOPED_TRACE(program.name);
        ScratchDir dir;
        dir.write("in.txt", "only\r\n");
        ASSERT_EQ(mkfifo((dir / program.output).c_str(), 0644), 0);
        ASSERT_EQ(mkfifo((dir / "kept.fifo").c_str(), 0444), 0);
        std::vector<std::string> command{"--mount", "--propagation", "private", "sh", "-c",
                                         hide_proc + (emulator.empty() ? "" : emulator + " ") + "\"$0\" \"$@\"",
                                         program.path};
        command.insert(command.end(), program.words.begin(), program.words.end());
        RunOptions options = in_folder(dir.path());
        options.host_program = true;
        std::map<int, int> statuses;
        {
            Neighbour exchanger(name_exchanges(dir / program.output, dir / "kept.fifo"));
            for (int run = 0; run < runs; ++run) {
                testing::RunningProgram running("/usr/bin/unshare", command, options);
                const RunResult result = running.finish_within(testing::run_hang_limit);
                ++statuses[result.status];
                ASSERT_NE(result.status, -2) << "run " << run << " still waited";
            }
        }
        for (const char* name : {"kept.fifo", program.output.c_str()}) {
            struct stat fifo;
            ASSERT_EQ(lstat((dir / name).c_str(), &fifo), 0);
            EXPECT_TRUE(S_ISFIFO(fifo.st_mode));
        }
        for (const auto& [status, count] : statuses)
            RecordProperty(std::string(program.name) + "_hidden_proc_status_" + std::to_string(status), count);
    }
}

// The loser of two runs that make the same new file finds an existing file there, and
// replaces it as any other: both runs end as a run alone does.
TEST(OutputRaces, TwoRunsMakingTheSameNewFileBothEndWell) {
    constexpr int pairs = 150;
    const std::string input = "only\r\n";
    for (const Program& program : programs) {
        SCOPED_TRACE(program.name);
        ScratchDir alone_dir;
        alone_dir.write("in.txt", input);
        const RunResult alone = testing::run_program(program.path, program.words, in_folder(alone_dir.path()));
        ASSERT_EQ(alone.status, 0);
        const std::map<std::string, std::string> files = alone_dir.entries();
        for (int pair = 0; pair < pairs; ++pair) {
            SCOPED_TRACE("pair " + std::to_string(pair));
            ScratchDir dir;
            dir.write("in.txt", input);
            testing::RunningProgram first(program.path, program.words, in_folder(dir.path()));
            testing::RunningProgram second(program.path, program.words, in_folder(dir.path()));
            for (testing::RunningProgram* running : {&first, &second}) {
                const RunResult run = running->finish_within(testing::run_hang_limit);
                ASSERT_EQ(run.status, 0) << shown(run.output);
                ASSERT_EQ(shown(run.output), shown(alone.output));
            }
            ASSERT_TRUE(dir.entries() == files);
        }
    }
}

}  // namespace
}  // namespace textio
