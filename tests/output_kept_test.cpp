// What the output open does to the files that it finds: one that it keeps is not opened
// for writing at all, so that no watcher sees a write, no lease is broken and no reader
// of a FIFO is reached; one that the run made itself is used whatever its mode; and the
// console's own file, named as the output, loses nothing of the copy or of the console. A
// FIFO that may be written is still waited for.
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/bytes.h"
#include "tests/support/running.h"
#include "tests/support/scratch.h"

namespace textio {
namespace {

using testing::in_folder;
using testing::RunOptions;
using testing::RunResult;
using testing::ScratchDir;
using testing::shown;

const std::string input = "a line\r\n\r\nanother line\r\n";
const std::string kept_bytes = "keep\r\n";

struct Program {
    const char* name;
    std::string path;
    std::string output;  // the first output name
    int refused;         // the exit status when that output is refused
    std::vector<std::string> words() const {
        if (output == "out.txt") return {"in.txt", output, "60"};
        return {"in.txt"};
    }
};

const Program programs[] = {
    {"parrestore", PARRESTORE_PATH, "out.txt", 2},
    {"parsplit", PARSPLIT_PATH, "00000001.txt", 5},
};

// The output that a run alone makes of the input, in a folder of its own.
std::string copy_made_by(const Program& program) {
    ScratchDir dir;
    dir.write("in.txt", input);
    const RunResult run = testing::run_program(program.path, program.words(), in_folder(dir.path()));
    EXPECT_EQ(run.status, 0) << shown(run.output);
    return testing::read_file(dir / program.output);
}

void make_link(const ScratchDir& dir, const std::string& target, const std::string& name) {
    ASSERT_EQ(symlink(target.c_str(), (dir / name).c_str()), 0) << name;
}

struct KeptCase {
    const char* what;
    // Puts the kept file beside in.txt, with the output's name leading to it; gives the
    // name of the kept file.
    std::function<std::string(const ScratchDir&, const std::string& output)> make;
};

const KeptCase kept_cases[] = {
    {"a file that nobody may write",
     [](const ScratchDir& dir, const std::string& output) {
         dir.write(output, kept_bytes);
         EXPECT_EQ(chmod((dir / output).c_str(), 0444), 0);
         return output;
     }},
    {"a link to a file that nobody may write",
     [](const ScratchDir& dir, const std::string& output) {
         dir.write("keep.txt", kept_bytes);
         EXPECT_EQ(chmod((dir / "keep.txt").c_str(), 0444), 0);
         make_link(dir, "keep.txt", output);
         return std::string("keep.txt");
     }},
    {"a link to the program's input",
     [](const ScratchDir& dir, const std::string& output) {
         make_link(dir, "in.txt", output);
         return std::string("in.txt");
     }},
};

// A watcher of the kept file sees no write, and a read lease on it holds: the refused
// open made no open for writing.
TEST(OutputKept, AKeptFileIsNeverOpenedForWriting) {
    // A broken lease is told by F_GETLEASE; its signal would end the test.
    struct sigaction ignored = {};
    ignored.sa_handler = SIG_IGN;
    struct sigaction before;
    ASSERT_EQ(sigaction(SIGIO, &ignored, &before), 0);
    for (const Program& program : programs) {
        for (const KeptCase& c : kept_cases) {
            SCOPED_TRACE(std::string(program.name) + ", " + c.what);
            ScratchDir dir;
            dir.write("in.txt", input);
            const std::string kept = c.make(dir, program.output);
            const std::string bytes = testing::read_file(dir / kept);
            const int watcher = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            ASSERT_GE(watcher, 0);
            ASSERT_GE(inotify_add_watch(watcher, (dir / kept).c_str(), IN_CLOSE_WRITE | IN_MODIFY), 0);
            const int leased = open((dir / kept).c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(leased, 0);
            ASSERT_EQ(fcntl(leased, F_SETLEASE, F_RDLCK), 0) << "no read lease here";

            const RunResult run = testing::run_program(program.path, program.words(), in_folder(dir.path()));
            EXPECT_EQ(run.status, program.refused) << shown(run.output);
            EXPECT_EQ(testing::read_file(dir / kept), bytes);
            char events[4096];
            EXPECT_LT(read(watcher, events, sizeof events), 0) << "the kept file was seen written";
            EXPECT_EQ(fcntl(leased, F_GETLEASE), F_RDLCK) << "the lease on the kept file was broken";
            (void)fcntl(leased, F_SETLEASE, F_UNLCK);
            close(leased);
            close(watcher);
        }
    }
    sigaction(SIGIO, &before, nullptr);
}

// A reader that waits on a kept FIFO goes on waiting: the refused open did not reach it,
// and the bytes that come later are the first that it reads.
TEST(OutputKept, TheReaderOfAKeptFifoGoesOnWaiting) {
    for (const Program& program : programs) {
        for (const bool through_link : {false, true}) {
            SCOPED_TRACE(std::string(program.name) + (through_link ? ", through a link" : ", the name itself"));
            ScratchDir dir;
            dir.write("in.txt", input);
            const std::string fifo = through_link ? "k.fifo" : program.output;
            ASSERT_EQ(mkfifo((dir / fifo).c_str(), 0444), 0);
            if (through_link) make_link(dir, fifo, program.output);
            RunOptions host = in_folder(dir.path());
            host.host_program = true;
            testing::RunningProgram reader("/bin/cat", {fifo}, host);
            ASSERT_TRUE(reader.wait_until_waiting());

            const RunResult run = testing::run_program(program.path, program.words(), in_folder(dir.path()));
            EXPECT_EQ(run.status, program.refused) << shown(run.output);
            const int writer = open((dir / fifo).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            EXPECT_GE(writer, 0) << "the reader no longer waits";
            if (writer >= 0) {
                EXPECT_EQ(write(writer, "later", 5), 5);
                close(writer);
            }
            const RunResult read_back = reader.finish_within(std::chrono::seconds(10));
            EXPECT_EQ(read_back.status, 0);
            EXPECT_EQ(read_back.output, writer >= 0 ? "later" : "");
        }
    }
}

// A FIFO that may be written, as the output, is waited for until its reader comes, which
// then reads the whole copy; a keyboard interrupt during that wait ends the run by the
// signal, as at any other wait.
TEST(OutputKept, AFifoThatMayBeWrittenIsWaitedForUntilItsReaderOrAnInterrupt) {
    SKIP_WHERE_EMULATED("the test waits for the program's own handler of SIGINT, which /proc shows of the emulator");
    for (const Program& program : programs) {
        const std::string copy = copy_made_by(program);
        for (const bool interrupted : {false, true}) {
            SCOPED_TRACE(std::string(program.name) + (interrupted ? ", interrupted" : ", a reader comes"));
            ScratchDir dir;
            dir.write("in.txt", input);
            ASSERT_EQ(mkfifo((dir / program.output).c_str(), 0644), 0);
            testing::RunningProgram running(program.path, program.words(), in_folder(dir.path()));
            ASSERT_TRUE(running.wait_until_catching(SIGINT));
            ASSERT_TRUE(running.wait_until_waiting());
            if (interrupted) {
                ASSERT_TRUE(running.send_and_wait(SIGINT));
                EXPECT_EQ(running.finish_within(std::chrono::seconds(10)).status, 1000 + SIGINT);
                continue;
            }
            RunOptions host = in_folder(dir.path());
            host.host_program = true;
            testing::RunningProgram reader("/bin/cat", {program.output}, host);
            EXPECT_EQ(running.finish_within(std::chrono::seconds(10)).status, 0);
            const RunResult read_back = reader.finish_within(std::chrono::seconds(10));
            EXPECT_EQ(shown(read_back.output), shown(copy));
        }
    }
}

struct ModeCase {
    const char* what;
    int umask_value;
    // Makes the output's name beside in.txt; gives the name of the file that it leads
    // to, or an empty string where nothing may be made.
    std::function<std::string(const ScratchDir&, const std::string& output)> make;
    bool made;  // the run makes the file and writes it; otherwise it is kept as it was
    // Why the case cannot be had here, or empty.
    std::function<std::string(const ScratchDir&)> unavailable = [](const ScratchDir&) { return std::string(); };
};

// An empty file of the mode that a new file would have under the umask.
std::string empty_kept_file(const ScratchDir& dir, const std::string& name, mode_t mode) {
    dir.write(name, "");
    EXPECT_EQ(chmod((dir / name).c_str(), mode), 0);
    return name;
}

// A folder whose default ACL gives every new file read permission alone; why there is
// none, where the file system takes no ACL.
std::string why_no_read_only_acl(const ScratchDir& dir) {
    if (mkdir((dir / "acl").c_str(), 0755) != 0) return "no folder for the ACL";
    RunOptions host = in_folder(dir.path());
    host.host_program = true;
    const RunResult set = testing::run_program("/usr/bin/setfacl", {"-d", "-m", "u::r,g::r,o::r", "acl"}, host);
    if (set.status != 0) return "no default ACL can be set here (setfacl: " + shown(set.output) + ")";
    return "";
}

const ModeCase mode_cases[] = {
    {"an empty file of no write bit through a link, umask 0277", 0277,
     [](const ScratchDir& dir, const std::string& output) {
         make_link(dir, "kept.txt", output);
         return empty_kept_file(dir, "kept.txt", 0400);
     },
     false},
    {"an empty file of no write bit through a link, umask 0222", 0222,
     [](const ScratchDir& dir, const std::string& output) {
         make_link(dir, "kept.txt", output);
         return empty_kept_file(dir, "kept.txt", 0444);
     },
     false},
    {"an empty file of no write bit under its own name, umask 0222", 0222,
     [](const ScratchDir& dir, const std::string& output) { return empty_kept_file(dir, output, 0444); }, false},
    {"a link to a new name, umask 0277", 0277,
     [](const ScratchDir& dir, const std::string& output) {
         make_link(dir, "new.txt", output);
         return std::string("new.txt");
     },
     true},
    {"a link to a new name, umask 0222", 0222,
     [](const ScratchDir& dir, const std::string& output) {
         make_link(dir, "new.txt", output);
         return std::string("new.txt");
     },
     true},
    {"a link to a new name in a folder whose default ACL gives no write bit", 022,
     [](const ScratchDir& dir, const std::string& output) {
         make_link(dir, "acl/x", output);
         return std::string("acl/x");
     },
     true, why_no_read_only_acl},
};

// A file that the run made is written whatever mode the umask or an ACL gave it; a file
// of no write bit that was there is never written, empty or not.
TEST(OutputKept, AFileThatTheRunMadeIsUsedAndOneOfNoWriteBitThatWasThereIsKept) {
    std::string skipped;
    for (const Program& program : programs) {
        const std::string copy = copy_made_by(program);
        for (const ModeCase& c : mode_cases) {
            SCOPED_TRACE(std::string(program.name) + ", " + c.what);
            ScratchDir dir;
            dir.write("in.txt", input);
            const std::string why_not = c.unavailable(dir);
            if (!why_not.empty()) {
                skipped += std::string(c.what) + ": " + why_not + "; ";
                continue;
            }
            const std::string target = c.make(dir, program.output);
            RunOptions options = in_folder(dir.path());
            options.umask_value = c.umask_value;
            const RunResult run = testing::run_program(program.path, program.words(), options);
            EXPECT_EQ(run.status, c.made ? 0 : program.refused) << shown(run.output);
            EXPECT_EQ(shown(testing::read_file(dir / target)), shown(c.made ? copy : ""));
            EXPECT_EQ(testing::read_file(dir / "in.txt"), input);
        }
    }
    // The console an empty file of no write bit, named as the output.
    {
        SCOPED_TRACE("/dev/stdout, the console an empty file of no write bit");
        ScratchDir dir;
        dir.write("in.txt", input);
        empty_kept_file(dir, "console.txt", 0400);
        RunOptions options = in_folder(dir.path());
        options.umask_value = 0277;
        options.output_file = dir / "console.txt";
        const RunResult run = testing::run_program(PARRESTORE_PATH, {"in.txt", "/dev/stdout", "60"}, options);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(testing::read_file(dir / "console.txt").find("a line"), std::string::npos)
            << shown(testing::read_file(dir / "console.txt"));
    }
    if (!skipped.empty()) GTEST_SKIP() << "the other cases ran; skipped " << skipped;
}

// The console's own file named as the output, by any of the system's names of the
// standard handle: the copy and the console text are both there whole, one after the other.
TEST(OutputKept, TheConsolesOwnFileAsTheOutputLosesNothing) {
    const Program& restore = programs[0];
    const std::string copy = copy_made_by(restore);
    ScratchDir alone;
    alone.write("in.txt", input);
    const RunResult console = testing::run_program(PARRESTORE_PATH, restore.words(), in_folder(alone.path()));
    for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
        SCOPED_TRACE(name);
        ScratchDir dir;
        dir.write("in.txt", input);
        RunOptions options = in_folder(dir.path());
        options.output_file = dir / "console.txt";
        const RunResult run = testing::run_program(PARRESTORE_PATH, {"in.txt", name, "60"}, options);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(shown(testing::read_file(dir / "console.txt")), shown(copy + console.output));
    }
    // The standard error handle, a file, through a shell of this machine, which starts the
    // program as the tests start every program.
    const std::string emulator = testing::emulator_command();
    for (const char* name : {"/dev/stderr", "/dev/fd/2", "/proc/self/fd/2"}) {
        SCOPED_TRACE(name);
        ScratchDir dir;
        dir.write("in.txt", input);
        RunOptions host = in_folder(dir.path());
        host.host_program = true;
        const RunResult run = testing::run_program(
            "/bin/sh", {"-c", "exec " + (emulator.empty() ? "" : emulator + " ") + "\"$0\" \"$@\" 2>errors.txt",
                        PARRESTORE_PATH, "in.txt", name, "60"},
            host);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(shown(run.output), shown(console.output));
        EXPECT_EQ(shown(testing::read_file(dir / "errors.txt")), shown(copy));
    }
}

}  // namespace
}  // namespace textio
