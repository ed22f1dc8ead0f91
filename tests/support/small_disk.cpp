/*
 * Runs a program in a folder mounted as a 16 KiB tmpfs, gathers its result and files, and checks a
 * file cut short there against its whole content.
 */
#include "tests/support/small_disk.h"

#include <gtest/gtest.h>

#include "tests/support/scratch.h"

namespace textio::testing {

SmallDiskRun run_on_a_small_disk(const std::string& program, const std::string& input,
                                 const std::vector<std::string>& words_after_input) {
    ScratchDir dir;
    // A folder outside the mount, so that the input takes no room from the output.
    ScratchDir input_dir;
    input_dir.write("in.txt", input);
    std::vector<std::string> words{input_dir / "in.txt"};
    words.insert(words.end(), words_after_input.begin(), words_after_input.end());
    SmallDiskRun result{"", {"", -1}, {}};
    MountedTmpfs disk(dir.path(), "16k");
    if (!disk.mounted()) {
        result.not_mounted = disk.error();
        return result;
    }
    result.run = run_program(program, words, in_folder(dir.path()));
    // Read before the unmount, which discards what the tmpfs holds.
    result.files = dir.entries();
    disk.unmount();
    EXPECT_TRUE(read_file(input_dir / "in.txt") == input) << "the input changed";
    return result;
}

void expect_cut_in_blocks(const std::string& cut, const std::string& whole) {
    EXPECT_GT(cut.size(), 0u);
    EXPECT_LE(cut.size(), 16384u);
    EXPECT_LT(cut.size(), whole.size());
    // A cut of 16300 bytes fails here: 127 blocks make 16256, leaving 44.
    EXPECT_EQ(cut.size() % 128, 0u);
    EXPECT_TRUE(cut == whole.substr(0, cut.size())) << "not the beginning of the whole";
}

}  // namespace textio::testing
