// The mapping of Windows's error numbers to the layer's codes, row by row, as the Windows
// build has it: every number that the mapping names, the bounds of the device failures,
// both numbers of a full disk, and numbers that keep their value or would collide with a
// fixed code.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/bytes.h"
#include "tests/support/running.h"

namespace {

using namespace textio::testing;

const std::string test_aid = TEST_AID_PATH;

TEST(Codes, EachWindowsErrorHasItsCode) {
    const struct {
        const char* name;
        unsigned long error;
        unsigned code;
        unsigned write_code;
    } answers[] = {
        {"ERROR_FILE_NOT_FOUND", 2, 2, 2},
        {"ERROR_PATH_NOT_FOUND", 3, 3, 3},
        {"ERROR_TOO_MANY_OPEN_FILES", 4, 4, 4},
        {"ERROR_ACCESS_DENIED", 5, 5, 5},
        {"ERROR_INVALID_HANDLE", 6, 6, 6},
        {"ERROR_BAD_PATHNAME", 161, 3, 3},
        {"ERROR_FILENAME_EXCED_RANGE", 206, 3, 3},
        {"ERROR_DIRECTORY", 267, 3, 3},
        {"ERROR_CANT_RESOLVE_FILENAME", 1921, 3, 3},
        {"ERROR_IO_DEVICE", 1117, 162, 162},
        // The hardware errors 19 to 31 are the device failures 0 to 12, and their
        // neighbours keep their numbers.
        {"ERROR_NO_MORE_FILES", 18, 18, 18},
        {"ERROR_WRITE_PROTECT", 19, 150, 150},
        {"ERROR_BAD_UNIT", 20, 151, 151},
        {"ERROR_NOT_READY", 21, 152, 152},
        {"ERROR_SEEK", 25, 156, 156},
        {"ERROR_WRITE_FAULT", 29, 160, 160},
        {"ERROR_GEN_FAILURE", 31, 162, 162},
        {"ERROR_SHARING_VIOLATION", 32, 32, 32},
        // A full disk by either number, for a write or a close alone.
        {"ERROR_HANDLE_DISK_FULL", 39, 39, 101},
        {"ERROR_DISK_FULL", 112, 112, 101},
        // The system's own number, unchanged, unless it would read as a fixed code or
        // does not fit the report.
        {"ERROR_NOT_SUPPORTED", 50, 50, 50},
        {"ERROR_INVALID_PARAMETER", 87, 87, 87},
        {"ERROR_BROKEN_PIPE", 109, 109, 109},
        {"ERROR_NO_DATA", 232, 232, 232},
        {"no error", 0, 106, 106},
        {"ERROR_TOO_MANY_SEMAPHORES", 100, 106, 106},
        {"ERROR_PIPE_NOT_CONNECTED", 233, 233, 233},
        {"ERROR_OPERATION_ABORTED", 995, 106, 106},
    };
    std::vector<std::string> words{"error-codes"};
    for (const auto& a : answers) words.push_back(std::to_string(a.error));
    const RunResult run = run_program(test_aid, words);
    ASSERT_EQ(run.status, 0) << shown(run.output);
    std::istringstream lines(run.output);
    for (const auto& a : answers) {
        SCOPED_TRACE(a.name);
        unsigned long error = 0;
        unsigned code = 0;
        unsigned write_code = 0;
        ASSERT_TRUE(lines >> error >> code >> write_code) << shown(run.output);
        EXPECT_EQ(error, a.error);
        EXPECT_EQ(code, a.code);
        EXPECT_EQ(write_code, a.write_code);
    }
}

}  // namespace
