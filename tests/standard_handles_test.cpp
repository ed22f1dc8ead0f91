// A program started without its standard handles: no file of its own may be given one.

#include <gtest/gtest.h>

#include <string>

#include "tests/support/bytes.h"
#include "tests/support/running.h"
#include "tests/support/scratch.h"

namespace textio {
namespace {

using testing::ScratchDir;
using testing::shown;

// Runs the program in the folder with the given standard handles closed; its exit status.
int run_without(const std::string& program, const std::vector<std::string>& arguments,
                const std::string& folder, const std::vector<int>& closed) {
    testing::RunOptions options = testing::in_folder(folder);
    options.output_file = "/dev/null";
    options.closed_handles = closed;
    return testing::run_program(program, arguments, options).status;
}

TEST(StandardHandles, ClosedOnesAreFilledBeforeAnyFileIsOpened) {
    const std::vector<std::vector<int>> cases{{0}, {1}, {2}, {0, 1}, {1, 2}, {0, 1, 2}};
    for (const std::vector<int>& closed : cases) {
        SCOPED_TRACE(::testing::PrintToString(closed));
        ScratchDir dir;
        dir.write("in.txt", "first\r\n\r\nsecond\r\n");
        EXPECT_EQ(run_without(PARSPLIT_PATH, {"in.txt"}, dir.path(), closed), 0);
        testing::expect_files(dir.entries(), {{"in.txt", "first\r\n\r\nsecond\r\n"},
                                              {"00000001.txt", "first\r\n\r\n"},
                                              {"00000002.txt", "second\r\n\r\n"}});

        ScratchDir restore_dir;
        restore_dir.write("in.txt", "a\r\nbb\r\n");
        EXPECT_EQ(run_without(PARRESTORE_PATH, {"in.txt", "out.txt", "1"}, restore_dir.path(), closed), 0);
        testing::expect_files(restore_dir.entries(), {{"in.txt", "a\r\nbb\r\n"}, {"out.txt", "a\r\n\r\nbb\r\n"}});
    }
}

// Options that run a program of this machine in the folder.
testing::RunOptions host_in(const std::string& folder) {
    testing::RunOptions options = testing::in_folder(folder);
    options.host_program = true;
    return options;
}

// Where the null device cannot be opened (here a mount namespace in which it lies on a
// mount that takes no device), a gap is filled with a pipe: an input that is at its end, a
// console whose text goes nowhere. The console text never reaches a file of the run.
TEST(StandardHandles, WithoutANullDeviceNoConsoleTextReachesAFile) {
    // unshare and the shell are programs of this machine, started as they are; the shell
    // starts the program as the tests start every program, under a cross build's emulator
    // there.
    const std::string hide_null_device =
        "mount --bind /dev/null /dev/null && mount -o remount,bind,nodev /dev/null && "
        "! true 2>&- </dev/null && exec ";
    const std::string emulator = testing::emulator_command();
    const std::string sh_script = hide_null_device + (emulator.empty() ? "" : emulator + " ") + "\"$0\" \"$@\" ";
    testing::RunOptions host;
    host.host_program = true;
    if (testing::run_program("/usr/bin/unshare", {"--mount", "--propagation", "private", "sh", "-c",
                                                  hide_null_device + "\"$0\"", "/bin/true"},
                             host).status != 0)
        GTEST_SKIP() << "no mount namespace with a null device that cannot be opened here";
    const std::vector<std::string> closes{"<&-", ">&-", "<&- >&-", "<&- >&- 2>&-"};
    for (const std::string& closed : closes) {
        SCOPED_TRACE(closed);
        ScratchDir dir;
        dir.write("in.txt", "first\r\n\r\nsecond\r\n");
        testing::RunResult split = testing::run_program(
            "/usr/bin/unshare",
            {"--mount", "--propagation", "private", "sh", "-c", sh_script + closed, PARSPLIT_PATH, "in.txt"},
            host_in(dir.path()));
        EXPECT_EQ(split.status, 0) << shown(split.output);
        testing::expect_files(dir.entries(), {{"in.txt", "first\r\n\r\nsecond\r\n"},
                                              {"00000001.txt", "first\r\n\r\n"},
                                              {"00000002.txt", "second\r\n\r\n"}});

        ScratchDir restore_dir;
        restore_dir.write("in.txt", "a\r\nbb\r\n");
        testing::RunResult restored = testing::run_program(
            "/usr/bin/unshare",
            {"--mount", "--propagation", "private", "sh", "-c", sh_script + closed, PARRESTORE_PATH, "in.txt",
             "out.txt", "1"},
            host_in(restore_dir.path()));
        EXPECT_EQ(restored.status, 0) << shown(restored.output);
        testing::expect_files(restore_dir.entries(), {{"in.txt", "a\r\nbb\r\n"}, {"out.txt", "a\r\n\r\nbb\r\n"}});
    }
}

}  // namespace
}  // namespace textio
