// Output names that change while the programs open them: a neighbour that swaps the name
// between a dangling link and a link to a file that must be kept, or between a file and a
// FIFO that nobody may write, and two runs that make the same new file at once.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/bytes.h"
#include "tests/support/running.h"
#include "tests/support/scratch.h"
#include "tests/support/waits.h"

namespace textio {
namespace {

using testing::in_folder;
using testing::RunResult;
using testing::ScratchDir;
using testing::shown;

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

// Exchanges two names, each exchange one rename.
std::function<void()> name_exchanges(const std::string& one, const std::string& other) {
    return [one, other] { (void)renameat2(AT_FDCWD, one.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE); };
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
