// The codes that users read in scripts, and the answers of Linux that give them: the fixed
// codes, the mapping of every errno, the system numbers that would collide with a fixed
// code, and the answers that a run can meet for real.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "parsplit/messages.h"
#include "tests/support/report.h"
#include "tests/support/running.h"
#include "tests/support/scratch.h"
#include "textio/codes.h"
#include "textio/system_posix_codes.h"

namespace textio {
namespace {

using namespace textio::testing;

const std::string parsplit = PARSPLIT_PATH;
const std::string title_line = std::string(parsplit::messages::title) + "\r\n";
const std::string announced = "opening 00000001.txt... ";

// The numbers of doc/codes.md.
TEST(Codes, TheFixedCodesHaveTheNumbersThatScriptsRead) {
    const struct {
        uint16_t code;
        uint16_t number;
    } codes[] = {
        {code_file_not_found, 2}, {code_path_not_found, 3}, {code_no_handle, 4},
        {code_access_denied, 5}, {code_disk_full, 101}, {code_not_bound, 102},
        {code_not_open, 103}, {code_not_input, 104}, {code_not_output, 105},
        {code_other_failure, 106}, {code_write_protected, 150}, {code_not_ready, 152},
        {code_general_failure, 162},
    };
    for (const auto& c : codes) EXPECT_EQ(c.code, c.number);
}

// Every answer that the mapping names, and some that keep their number, as a call and as
// a write or a close, where a full disk, a quota and a file-size limit are a full disk.
TEST(Codes, EachErrnoHasItsCode) {
    const struct {
        const char* name;
        int error;
        int code;
        int write_code;
    } answers[] = {
        {"ENOENT", ENOENT, 2, 2},
        {"ENOTDIR", ENOTDIR, 3, 3},
        {"ENAMETOOLONG", ENAMETOOLONG, 3, 3},
        {"ELOOP", ELOOP, 3, 3},
        {"EMFILE", EMFILE, 4, 4},
        {"ENFILE", ENFILE, 4, 4},
        {"EACCES", EACCES, 5, 5},
        {"EPERM", EPERM, 5, 5},
        {"EISDIR", EISDIR, 5, 5},
        {"ENOSPC", ENOSPC, ENOSPC, 101},
        {"EDQUOT", EDQUOT, EDQUOT, 101},
        {"EFBIG", EFBIG, EFBIG, 101},
        {"EROFS", EROFS, 150, 150},
        {"ENXIO", ENXIO, 152, 152},
        {"ENODEV", ENODEV, 152, 152},
        {"EIO", EIO, 162, 162},
        // Numbers 2 to 5 that mean something else than the fixed codes of those numbers.
        {"ESRCH", ESRCH, 106, 106},
        {"EINTR", EINTR, 106, 106},
        // Network errors numbered as the layer's own codes 100 to 105.
        {"ENETDOWN", ENETDOWN, 106, 106},
        {"ECONNRESET", ECONNRESET, 106, 106},
        {"ENOBUFS", ENOBUFS, 106, 106},
        {"no number", 0, 106, 106},
        {"a negative number", -1, 106, 106},
        // The system's own number, unchanged.
        {"EBADF", EBADF, 9, 9},
        {"ETXTBSY", ETXTBSY, 26, 26},
        {"EPIPE", EPIPE, 32, 32},
        {"EAGAIN", EAGAIN, EAGAIN, EAGAIN},
    };
    for (const auto& a : answers) {
        SCOPED_TRACE(a.name);
        EXPECT_EQ(sys::code_from_errno(a.error), a.code);
        EXPECT_EQ(sys::code_from_write_errno(a.error), a.write_code);
    }
}

// A system number keeps its value unless it would read as a code of the layer's own (100
// to 105), a device failure (150 to 181), a division fault (200) or an interrupt (255),
// or not fit the three digits and the 8 bits; each bound from both sides.
TEST(Codes, SystemNumbersThatWouldCollideWithAFixedCodeAreOtherFailures) {
    const struct {
        uint32_t number;
        int code;
    } numbers[] = {
        {0, 106},   {1, 1},     {99, 99},   {100, 106}, {105, 106}, {107, 107},
        {149, 149}, {150, 106}, {181, 106}, {182, 182}, {199, 199}, {200, 106},
        {201, 201}, {254, 254}, {255, 106}, {256, 106}, {0x10005, 106}, {0xFFFFFFFF, 106},
    };
    for (const auto& n : numbers) {
        SCOPED_TRACE(n.number);
        EXPECT_EQ(code_of_system_number(n.number), n.code);
    }
}

// What one case makes in the run's folder; false where this system cannot make it.
using Maker = std::function<bool(const ScratchDir& dir, RunOptions& options, std::string& why_not)>;

// Answers that the system gives for real, each reported with its code: the input's open
// (parsplit's report after its title), or the create of its first file (after its
// announcement).
TEST(Codes, AnswersCausedForRealGiveTheirCodes) {
    std::unique_ptr<testing::MountedTmpfs> disk;
    const struct {
        const char* answer;
        Maker make;
        const char* input;
        int code;
        std::string console;
    } cases[] = {
        {"ELOOP: the input is a link in a loop",
         [](const ScratchDir& dir, RunOptions&, std::string&) {
             return symlink("b", (dir / "a").c_str()) == 0 && symlink("a", (dir / "b").c_str()) == 0;
         },
         "a", 3, title_line},
        {"ENXIO: the input is the name of a socket",
         [](const ScratchDir& dir, RunOptions&, std::string& why_not) {
             const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             const std::string path = dir / "sock";
             if (path.size() >= sizeof address.sun_path) return why_not = "the folder's name is too long", false;
             path.copy(address.sun_path, path.size());
             const bool bound = bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
             close(listener);
             return bound;
         },
         "sock", 152, title_line},
        // The loader of the C library needs a handle of its own, which it gives back.
        {"EMFILE: the input takes the last handle, and none is left for the first file",
         [](const ScratchDir& dir, RunOptions& options, std::string&) {
             dir.write("in.txt", "a\r\n");
             options.open_files_limit = 4;
             return true;
         },
         "in.txt", 4, title_line + announced},
        {"EROFS: the first file is new on a read-only file system",
         [&disk](const ScratchDir& dir, RunOptions&, std::string& why_not) {
             disk = std::make_unique<testing::MountedTmpfs>(dir.path(), "64k");
             if (!disk->mounted()) return why_not = "cannot mount a tmpfs here: " + disk->error(), false;
             dir.write("in.txt", "a\r\n");
             return disk->make_read_only();
         },
         "in.txt", 150, title_line + announced},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        ScratchDir dir;
        RunOptions options = testing::in_folder(dir.path());
        std::string why_not;
        if (!c.make(dir, options, why_not)) {
            ASSERT_FALSE(why_not.empty()) << "the case could not be made";
            std::cout << "[  SKIPPED ] " << c.answer << ": " << why_not << "\n";
            continue;
        }
        const RunResult run = testing::run_program(parsplit, {c.input}, options);
        disk.reset();
        testing::expect_report(run, c.code, c.console);
    }
}

// A terminal whose other side goes away while the program waits in a read of it: the
// read fails with EIO, a general failure.
TEST(Codes, AnInputTerminalThatHangsUpGivesCode162) {
    SKIP_WHERE_CALLS_UNSEEN();
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    char name[64];
    ASSERT_EQ(ptsname_r(master, name, sizeof name), 0);
    ScratchDir dir;
    testing::RunningProgram running(parsplit, {name}, testing::in_folder(dir.path()));
    ASSERT_TRUE(running.wait_until_reading());
    close(master);
    testing::expect_report(running.finish(), 162, title_line + announced);
}

}  // namespace
}  // namespace textio
