// Runs on a small disk that fills while the program writes.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/support/running.h"

namespace textio::testing {

// A run in a fresh folder that is a tmpfs of 16 KiB, a small disk that fills while the
// program writes: its first word is the path of the input, these bytes in a folder of its
// own, and the other words follow. The input must come through unchanged.
struct SmallDiskRun {
    std::string not_mounted;  // why the tmpfs could not be mounted; empty when it was
    RunResult run;
    std::map<std::string, std::string> files;  // what the small disk held at the end
};
SmallDiskRun run_on_a_small_disk(const std::string& program, const std::string& input,
                                 const std::vector<std::string>& words_after_input);

// Skips the test where the small disk could not be mounted, saying why.
#define SKIP_UNLESS_SMALL_DISK(small_disk_run)                                     \
    if (!(small_disk_run).not_mounted.empty())                                    \
    GTEST_SKIP() << "cannot mount a tmpfs here: " << (small_disk_run).not_mounted

// Adds a test failure unless the file that a full small disk cut is a beginning of the
// whole that it would have held: whole 128-byte blocks, some but not all of them.
void expect_cut_in_blocks(const std::string& cut, const std::string& whole);

}  // namespace textio::testing
