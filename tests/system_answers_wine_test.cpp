// Answers of Windows that only another Windows process or a special file brings about,
// run under Wine: a writer of the input while it is read, an output that cannot be looked
// at, and a pipe of messages longer than the layer's buffer.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "parsplit/messages.h"
#include "tests/support/test_support.h"

namespace {

using namespace textio::testing;
using Files = std::map<std::string, std::string>;

const std::string parsplit = PARSPLIT_PATH;
const std::string parrestore = PARRESTORE_PATH;
const std::string test_aid = TEST_AID_PATH;
constexpr int sharing_violation = 32;  // ERROR_SHARING_VIOLATION

const std::string parsplit_title = std::string(parsplit::messages::title) + "\r\n";

// Windows paths of the Linux files: Wine's drive Z: is the Linux root.
std::string windows_path(const std::string& path) { return "Z:" + std::filesystem::absolute(path).string(); }

int open_for_writing(const ScratchDir& dir, const std::string& name) {
    return run_program(test_aid, {"open-for-writing", name}, in_folder(dir.path())).status;
}

// While the program reads its input nobody else may write it; afterwards anyone may.
TEST(WindowsAnswers, TheInputIsNotSharedForWriting) {
    ASSERT_TRUE(windows_programs());
    ScratchDir dir;
    std::string input;
    for (int n = 0; n < 4000; ++n) input += "p\r\n\r\n";
    dir.write("in.txt", input);
    // Nobody reads the console, so the program waits in a console write, its input open,
    // once the pipe is full: long before it is done.
    RunningProgram running(parsplit, {"in.txt"}, in_folder(dir.path()));
    ASSERT_TRUE(wait_until_exists(dir / "00000001.txt"));
    EXPECT_EQ(open_for_writing(dir, "in.txt"), sharing_violation);
    RunResult run = running.finish();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(dir / "in.txt"), input);
    EXPECT_EQ(open_for_writing(dir, "in.txt"), 0);
}

// A Unix socket in the output's place exists but cannot be opened even to be looked at,
// so nothing tells that it is not the input: it is refused as a file that must be kept.
TEST(WindowsAnswers, AnOutputThatCannotBeLookedAtIsRefused) {
    ASSERT_TRUE(windows_programs());
    ScratchDir dir;
    dir.write("in.txt", "a\r\n");
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const std::string socket_path = dir / "00000001.txt";
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socket_path.c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    RunResult run = run_program(parsplit, {"in.txt"}, in_folder(dir.path()));
    close(sock);
    EXPECT_EQ(run.status, 5);
    auto [before, code] = split_report(run.output);
    EXPECT_EQ(code, 5);
    EXPECT_EQ(shown(before), shown(parsplit_title + "opening 00000001.txt... "));
    expect_files(dir.entries(), {{"in.txt", "a\r\n"}, {"00000001.txt", "<other>"}});
}

// Every read of a message that is longer than what it asks for brings part of it, with
// the answer ERROR_MORE_DATA: the bytes are all there, and the copy is as from a file.
TEST(WindowsAnswers, MessagesLongerThanTheBufferAreReadWhole) {
    ASSERT_TRUE(windows_programs());
    std::string input;
    for (int n = 0; n < 300; ++n) input += std::to_string(n) + " " + std::string(static_cast<size_t>(n % 90), 'z') + "\r\n";
    ScratchDir reference_dir;
    reference_dir.write("in.txt", input);
    const RunResult reference = run_program(parrestore, {"in.txt", "out.txt", "60"}, in_folder(reference_dir.path()));
    ASSERT_EQ(reference.status, 0);
    const Files expected = reference_dir.entries();

    for (const char* size : {"1", "127", "128", "129", "300", "4096"}) {
        SCOPED_TRACE(std::string("messages of ") + size + " bytes");
        ScratchDir dir;
        dir.write("in.txt", input);
        RunResult run = run_program(test_aid, {"message-pipe", size, "in.txt", windows_path(parrestore), "PIPE", "out.txt", "60"},
                                    in_folder(dir.path()));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(shown(run.output), shown(reference.output));
        expect_files(dir.entries(), expected);
    }
}

}  // namespace
