// Files over 2 GiB, on 32-bit systems too: an existing output of that size is replaced,
// and an input of that size is opened and read. The big files are sparse, so that they
// cost no disk, and a big input ends in a Ctrl-Z near its start, so that the programs read
// only its first block.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "parrestore/messages.h"
#include "parsplit/messages.h"
#include "tests/support/bytes.h"
#include "tests/support/running.h"
#include "tests/support/scratch.h"

namespace textio {
namespace {

using testing::crlf_lines;
using testing::in_folder;
using testing::RunResult;
using testing::ScratchDir;
using testing::shown;

constexpr off_t big_size = off_t{3} << 30;

// Makes a sparse file of big_size bytes that begins with these bytes.
void write_big_file(const std::string& path, const std::string& start) {
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0) << path;
    EXPECT_EQ(write(file, start.data(), start.size()), static_cast<ssize_t>(start.size()));
    EXPECT_EQ(ftruncate(file, big_size), 0) << path;
    close(file);
}

// Every file of the folder: its bytes, or for a big one only its size.
std::map<std::string, std::string> files_with_big_sizes(const ScratchDir& dir) {
    std::map<std::string, std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (entry.file_size() > (1u << 20)) found[name] = "<" + std::to_string(entry.file_size()) + " bytes>";
        else found[name] = testing::read_file(entry.path().string());
    }
    return found;
}

TEST(LargeFiles, BigInputsAreReadAndBigOutputsReplaced) {
    const std::string big = "<" + std::to_string(big_size) + " bytes>";
    const std::string parsplit_console_start = crlf_lines({parsplit::messages::title});
    const std::string parrestore_console =
        crlf_lines({parrestore::messages::title, parrestore::messages::farewell});
    struct Case {
        const char* what;
        std::string program;
        std::vector<std::string> words;
        std::map<std::string, std::string> small_files;
        std::string big_name;
        std::string big_start;
        std::string console;
        std::map<std::string, std::string> files_left;
    } cases[] = {
        {"parrestore replaces an existing output of 3 GiB", PARRESTORE_PATH, {"small.txt", "existing.txt", "72"},
         {{"small.txt", "short\r\n"}}, "existing.txt", "old", parrestore_console,
         {{"small.txt", "short\r\n"}, {"existing.txt", "short\r\n\r\n"}}},
        {"parrestore reads an input of 3 GiB", PARRESTORE_PATH, {"big.txt", "out.txt", "72"},
         {}, "big.txt", "short\r\n\x1a", parrestore_console,
         {{"big.txt", big}, {"out.txt", "short\r\n\r\n"}}},
        {"parsplit replaces a numbered file of 3 GiB", PARSPLIT_PATH, {"in.txt"},
         {{"in.txt", "one\r\n\r\ntwo\r\n"}}, "00000001.txt", "old",
         parsplit_console_start + crlf_lines({"opening 00000001.txt... OK", "opening 00000002.txt... OK"}),
         {{"in.txt", "one\r\n\r\ntwo\r\n"}, {"00000001.txt", "one\r\n\r\n"}, {"00000002.txt", "two\r\n\r\n"}}},
        {"parsplit reads an input of 3 GiB", PARSPLIT_PATH, {"big.txt"},
         {}, "big.txt", "short\r\n\x1a", parsplit_console_start + crlf_lines({"opening 00000001.txt... OK"}),
         {{"big.txt", big}, {"00000001.txt", "short\r\n\r\n"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        for (const auto& [name, bytes] : c.small_files) dir.write(name, bytes);
        write_big_file(dir / c.big_name, c.big_start);
        RunResult run = testing::run_program(c.program, c.words, in_folder(dir.path()));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(shown(run.output), shown(c.console));
        testing::expect_files(files_with_big_sizes(dir), c.files_left);
    }
}

}  // namespace
}  // namespace textio
