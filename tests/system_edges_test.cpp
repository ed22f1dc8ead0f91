// Answers of the system at its edges that no ordinary run meets and the fault seam cannot
// give, since the seam fails its own call, never the system's: a close that a file system
// fails, a write that it cuts after one byte and then fails (both from a small file
// system in user space of the tests' own), and a command line of more pieces than 16 bits
// count.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "parrestore/messages.h"
#include "parsplit/messages.h"
#include "tests/support/bytes.h"
#include "tests/support/report.h"
#include "tests/support/running.h"
#include "tests/support/scratch.h"
#include "tests/support/waits.h"
#include "textio/codes.h"

namespace textio {
namespace {

using namespace textio::testing;

const std::string parsplit = PARSPLIT_PATH;
const std::string parrestore = PARRESTORE_PATH;

// The file system of tests/support/failing_fs.cpp, mounted on a fresh folder with this
// fault while the object lives; why_not() says why it could not be mounted.
class FailingFileSystem {
public:
    explicit FailingFileSystem(const std::string& fault) {
        if (std::string(FAILING_FS_PATH).empty()) {
            why_not_ = "libfuse3 was not found when the tests were configured";
            return;
        }
        if (access("/dev/fuse", R_OK | W_OK) != 0) {
            why_not_ = "no /dev/fuse here";
            return;
        }
        RunOptions options;
        options.host_program = true;
        server_.emplace(FAILING_FS_PATH, std::vector<std::string>{fault, folder_.path()}, options);
        wait_until([&] { return mounted() || server_->ended(); }, std::chrono::milliseconds(10));
        if (!mounted()) why_not_ = "the mount failed (FUSE mounts need root): " + shown(server_->finish().output);
    }
    ~FailingFileSystem() {
        if (server_ && mounted()) umount(folder_.path().c_str());
    }
    FailingFileSystem(const FailingFileSystem&) = delete;
    FailingFileSystem& operator=(const FailingFileSystem&) = delete;

    const std::string& why_not() const { return why_not_; }
    const std::string& path() const { return folder_.path(); }

private:
    // Mounted where the folder lies on another device than its parent.
    bool mounted() const {
        struct stat folder, parent;
        return stat(folder_.path().c_str(), &folder) == 0 && stat((folder_ / "..").c_str(), &parent) == 0 &&
               folder.st_dev != parent.st_dev;
    }

    ScratchDir folder_;
    std::optional<RunningProgram> server_;
    std::string why_not_;
};

#define SKIP_UNLESS_FILE_SYSTEM(file_system) \
    if (!(file_system).why_not().empty()) GTEST_SKIP() << (file_system).why_not()

const std::string parsplit_title = std::string(parsplit::messages::title) + "\r\n";
const std::string parrestore_title = std::string(parrestore::messages::title) + "\r\n";

// A close that the system fails is a failure of the statement that closes: the report
// 162 (EIO, a general failure) where the file is closed. parsplit closes each file before
// it says OK; parrestore closes its output before its last words.
TEST(FailingFileSystem, AFailedCloseIsReported) {
    ScratchDir input_dir;
    input_dir.write("in.txt", "abc\r\n");
    {
        FailingFileSystem file_system("flush");
        SKIP_UNLESS_FILE_SYSTEM(file_system);
        const RunResult run = run_program(parsplit, {input_dir / "in.txt"}, in_folder(file_system.path()));
        expect_report(run, code_general_failure, parsplit_title + "opening 00000001.txt... ");
    }
    {
        FailingFileSystem file_system("flush");
        SKIP_UNLESS_FILE_SYSTEM(file_system);
        const RunResult run =
            run_program(parrestore, {input_dir / "in.txt", "out.txt", "60"}, in_folder(file_system.path()));
        expect_report(run, code_general_failure, parrestore_title);
        EXPECT_EQ(shown(read_file(file_system.path() + "/out.txt")), shown("abc\r\n\r\n"));
    }
}

// A write to a disk file that the system cuts short is a full disk, even where the next
// call, for the rest, fails with an error of its own: the block went out in part, and the
// layer counts what was taken. Here the system takes one byte, then answers EIO.
TEST(FailingFileSystem, AWriteCutAfterOneByteIsADiskFull) {
    ScratchDir input_dir;
    std::string input;
    for (int i = 0; i < 100; ++i) input += "line " + std::to_string(i) + "\r\n";
    input_dir.write("in.txt", input);
    FailingFileSystem file_system("one-byte");
    SKIP_UNLESS_FILE_SYSTEM(file_system);
    const RunResult run =
        run_program(parrestore, {input_dir / "in.txt", "out.txt", "60"}, in_folder(file_system.path()));
    EXPECT_EQ(run.status, code_disk_full);
    EXPECT_EQ(split_report(run.output).second, code_disk_full) << shown(run.output);
    EXPECT_EQ(shown(read_file(file_system.path() + "/out.txt")), shown("l"));
}

// No word past the third is ever asked for, so the count of the command line's pieces
// stops at what 16 bits hold: 65535 and more count as 65535, fewer as they are.
TEST(CommandLinePieces, TheCountStopsAt65535) {
    const struct {
        size_t pieces;
        const char* counted;
    } cases[] = {{65534, "65534"}, {65535, "65535"}, {65536, "65535"}, {65537, "65535"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pieces);
        std::vector<std::string> words{"count"};
        words.resize(c.pieces, "x");
        const RunResult run = run_program(LAYER_PROBE_PATH, words);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(shown(run.output), shown(std::string(c.counted) + "\r\n"));
    }
}

}  // namespace
}  // namespace textio
