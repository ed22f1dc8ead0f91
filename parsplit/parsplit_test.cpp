// parsplit run as a whole program in scratch folders: console bytes, exit status and every
// file left behind.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "parsplit/messages.h"
#include "tests/support/bytes.h"
#include "tests/support/case_tables.h"
#include "tests/support/fault_runs.h"
#include "tests/support/numbered_names.h"
#include "tests/support/report.h"
#include "tests/support/running.h"
#include "tests/support/scratch.h"
#include "tests/support/small_disk.h"

namespace {

using namespace textio::testing;
using Files = std::map<std::string, std::string>;

const std::string parsplit = PARSPLIT_PATH;
// One byte a letter: the texts are as long as the letters that they spell.
static_assert(sizeof parsplit::messages::title - 1 == 43);
static_assert(sizeof parsplit::messages::usage - 1 == 41);
const std::string title = parsplit::messages::title;
const std::string usage = parsplit::messages::usage;

// The console of a complete run that wrote this many files.
std::string console_for(int file_count) {
    std::string console = title + "\r\n";
    for (int n = 1; n <= file_count; ++n) console += "opening " + numbered_name(n) + "... OK\r\n";
    return console;
}

// Files 00000001.txt and on with these contents.
Files numbered(const std::vector<std::string>& contents) {
    Files files;
    for (size_t i = 0; i < contents.size(); ++i) files[numbered_name(static_cast<int>(i + 1))] = contents[i];
    return files;
}

// Runs parsplit with these words on in.txt holding these bytes; the files returned leave
// in.txt out.
struct Split {
    RunResult run;
    Files files;
};

Split split(const ScratchDir& dir, const std::string& input, const std::vector<std::string>& words = {"in.txt"}) {
    dir.write("in.txt", input);
    Split result{textio::testing::run_program(parsplit, words, in_folder(dir.path())), dir.entries()};
    EXPECT_EQ(result.files["in.txt"], input);
    result.files.erase("in.txt");
    return result;
}

// Runs each case of the table: in.txt holds its input and, where the case has old bytes,
// 00000001.txt holds them before the run.
void expect_split_cases(const std::string& table) {
    for (const TableCase& c : table_cases("parsplit", table, {"words", "input", "old", "file"})) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        if (c.has("old")) dir.write("00000001.txt", c.one("old"));
        Split result = c.has("words") ? split(dir, c.one("input"), c.list("words")) : split(dir, c.one("input"));
        const std::vector<std::string> files = c.list("file");
        EXPECT_EQ(result.run.status, 0);
        EXPECT_EQ(shown(result.run.output), shown(console_for(static_cast<int>(files.size()))));
        expect_files(result.files, numbered(files));
    }
}

TEST(Parsplit, WritesEachParagraphToAFileOfItsOwn) { expect_split_cases("paragraphs"); }

TEST(Parsplit, ManyParagraphs) {
    ScratchDir dir;
    std::string input;
    std::vector<std::string> files;
    for (int n = 1; n <= 120; ++n) {
        std::string line = "paragraph " + std::to_string(n) + std::string(static_cast<size_t>(n), '.');
        input += line + "\r\n" + line + "\r\n\r\n";
        files.push_back(line + "\r\n" + line + "\r\n\r\n");
    }
    Split result = split(dir, input);
    EXPECT_EQ(result.run.status, 0);
    EXPECT_EQ(result.run.output, console_for(120));
    expect_files(result.files, numbered(files));
}

TEST(Parsplit, WithoutAFileNameShowsTheUsage) {
    for (const TableCase& c : table_cases("parsplit", "usage", {"words"})) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        RunResult run = textio::testing::run_program(parsplit, c.list("words"), in_folder(dir.path()));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(shown(run.output), shown(crlf_lines({title, usage})));
        EXPECT_TRUE(dir.entries().empty());
    }
}

TEST(Parsplit, AnInputThatCannotBeOpenedGivesTheReport) {
    ScratchDir dir;
    std::filesystem::create_directory(dir / "folder");
    // A name cut to 79 bytes would reach this file.
    dir.write(std::string(79, 'n'), "the cut name\r\n");
    for (const TableCase& c : table_cases("parsplit", "unopenable", {"name", "status"})) {
        SCOPED_TRACE(c.name);
        RunResult run = textio::testing::run_program(parsplit, {c.one("name")}, in_folder(dir.path()));
        expect_report(run, std::stoi(c.one("status")), title + "\r\n");
        EXPECT_EQ(dir.entries().size(), 2u);
    }
}

TEST(Parsplit, ReplacesAnExistingOutputFile) { expect_split_cases("existing_output"); }

// A read-only file stays as it is, also when root runs the program.
TEST(Parsplit, StopsAtAReadOnlyOutputFile) {
    ScratchDir dir;
    dir.write("00000002.txt", "read only\r\n");
    chmod((dir / "00000002.txt").c_str(), 0444);
    Split result = split(dir, "a\r\n\r\nb\r\n\r\nc\r\n");
    expect_report(result.run, 5, console_for(1) + "opening 00000002.txt... ");
    expect_files(result.files, {{"00000001.txt", "a\r\n\r\n"}, {"00000002.txt", "read only\r\n"}});
}

// Its own input is never emptied, whatever name reaches it.
TEST(Parsplit, NeverEmptiesItsInput) {
    const std::string text = "a\r\n\r\nb\r\n\r\nc\r\n";
    for (const TableCase& c : table_cases("parsplit", "never_empties", {"name", "file", "output", "link"})) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string& output = c.one("output");
        dir.write(c.one("file"), text);
        if (c.has("link") && c.one("link") == "symbolic") std::filesystem::create_symlink(c.one("file"), dir / output);
        if (c.has("link") && c.one("link") == "hard") std::filesystem::create_hard_link(dir / c.one("file"), dir / output);
        const std::string name = textio::testing::in_place(c.one("name"), dir.path());
        RunResult run = textio::testing::run_program(parsplit, {name}, in_folder(dir.path()));
        const bool first = output == numbered_name(1);
        expect_report(run, 5, console_for(first ? 0 : 1) + "opening " + output + "... ");
        if (!first) {
            EXPECT_EQ(textio::testing::read_file(dir / numbered_name(1)), "a\r\n\r\n");
        }
        EXPECT_EQ(textio::testing::read_file(dir / output), text);
        // The input, and the outputs up to it where it is not one of them.
        const size_t files = first ? 1 : c.has("link") ? 3 : 2;
        EXPECT_EQ(dir.entries().size(), files);
    }
}

// Console text redirected to a file goes out in blocks and at the end, all of it.
TEST(Parsplit, ConsoleRedirectedToAFile) {
    ScratchDir dir;
    ScratchDir console_dir;
    dir.write("in.txt", "a\r\n\r\nb\r\n\r\nc\r\n\r\nd\r\n\r\ne\r\n\r\nf\r\n");
    RunOptions options = in_folder(dir.path());
    options.output_file = console_dir / "console.txt";
    RunResult run = textio::testing::run_program(parsplit, {"in.txt"}, options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(shown(textio::testing::read_file(console_dir / "console.txt")), shown(console_for(6)));
}

// A reader that goes away makes the console writes fail with a code, not a signal.
TEST(Parsplit, ABrokenConsolePipeEndsWithACode) {
    ScratchDir dir;
    std::string input;
    for (int n = 0; n < 20; ++n) input += "p\r\n\r\n";
    dir.write("in.txt", input);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    std::string console = "/proc/self/fd/" + std::to_string(ends[1]);
    RunOptions options = in_folder(dir.path());
    options.output_file = console;
    RunResult run = textio::testing::run_program(parsplit, {"in.txt"}, options);
    close(ends[1]);
    // The 128th console byte comes with the third confirmation.
    if (textio::testing::windows_programs()) {
        // The system's number for a pipe that nobody reads: ERROR_NO_DATA on Windows,
        // ERROR_PIPE_NOT_CONNECTED under Wine.
        EXPECT_TRUE(run.status == 232 || run.status == 233) << run.status;
    } else {
        EXPECT_EQ(run.status, 32);  // EPIPE
    }
    EXPECT_EQ(dir.entries().size(), 4u);
    EXPECT_EQ(textio::testing::read_file(dir / "00000003.txt"), "p\r\n\r\n");
}

// A character device that takes nothing: the announcement, then the report 101.
TEST(Parsplit, AFullDeviceGivesCode101) {
    ScratchDir dir;
    std::filesystem::create_symlink("/dev/full", dir / "00000001.txt");
    dir.write("in.txt", "a\r\n");
    RunResult run = textio::testing::run_program(parsplit, {"in.txt"}, in_folder(dir.path()));
    expect_report(run, 101, console_for(0) + "opening 00000001.txt... ");
}

// A small file system that fills while a paragraph is written: the earlier files are
// whole, the last one holds the 128-byte blocks that went out before the failure.
TEST(Parsplit, AFullDiskGivesCode101) {
    std::string first = "first\r\n";
    std::string big;
    for (int n = 0; n < 600; ++n) big += std::string(70, static_cast<char>('a' + n % 26)) + "\r\n";
    SmallDiskRun full = run_on_a_small_disk(parsplit, first + "\r\n" + big + "\r\nlast\r\n", {});
    SKIP_UNLESS_SMALL_DISK(full);
    expect_report(full.run, 101, console_for(1) + "opening 00000002.txt... ");
    ASSERT_EQ(full.files.size(), 2u);
    EXPECT_EQ(full.files["00000001.txt"], first + "\r\n");
    expect_cut_in_blocks(full.files["00000002.txt"], big);
}

TEST(Parsplit, KeyboardInterruptWhileReadingAFifo) {
    SKIP_WHERE_CALLS_UNSEEN();
    ScratchDir dir;
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    int writer = open((dir / "fifo").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, "a\r\n", 3), 3);
    textio::testing::RunningProgram running(parsplit, {"fifo"}, in_folder(dir.path()));
    if (textio::testing::windows_programs()) {
        // Wine waits for a FIFO in poll, not in read, and makes a console's Ctrl-C of the
        // SIGINT. Once the first output file is there the catches are in force and the
        // program has nothing left to do but wait for its input, so the run ends alike
        // whether the interrupt comes before or during that wait.
        ASSERT_TRUE(textio::testing::wait_until_exists(dir / "00000001.txt"));
    } else {
        ASSERT_TRUE(running.wait_until_reading());
    }
    running.send(SIGINT);
    RunResult run = running.finish();
    close(writer);
    // On Linux the run ends by the signal once its stop sequence is done; Windows has no
    // such end, and gives 255.
    EXPECT_EQ(run.status, textio::testing::windows_programs() ? 255 : 1000 + SIGINT);
    EXPECT_EQ(shown(run.output), shown(console_for(0) + "opening 00000001.txt... "));
    Files files = dir.entries();
    EXPECT_EQ(files.size(), 2u);
    EXPECT_EQ(files["00000001.txt"], "");
}

// A write-out of an empty buffer makes no call: a file whose bytes filled whole blocks
// is closed without a write, and so is the console when it is a device, which got its
// text at the end of every statement.
TEST(Parsplit, MakesNoWriteOfNoBytes) {
    const std::string first = std::string(124, 'a') + "\r\n\r\n";  // one whole block
    for (const char* console : {"/dev/null", ""}) {
        SCOPED_TRACE(*console ? "console on a device" : "console on a pipe");
        ScratchDir dir;
        dir.write("in.txt", first + "b\r\n");
        RunOptions options = in_folder(dir.path());
        options.output_file = console;
        const textio::testing::TracedRun traced = textio::testing::run_traced(PARSPLIT_FAULTY_PATH, {"in.txt"}, options);
        ASSERT_EQ(traced.run.status, 0);
        long writes = 0;
        for (const textio::testing::SystemCall& call : traced.calls) {
            if (call.service != "write") continue;
            ++writes;
            EXPECT_GT(call.bytes, 0) << "write " << writes << " to handle " << call.handle;
        }
        EXPECT_GT(writes, 0);
        EXPECT_EQ(textio::testing::read_file(dir / "00000001.txt"), first);
        EXPECT_EQ(textio::testing::read_file(dir / "00000002.txt"), "b\r\n\r\n");
    }
}

}  // namespace
