// A program started without its standard handles: no file of its own may be given one.

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"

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

}  // namespace
}  // namespace textio
