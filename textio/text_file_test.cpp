/*
 * Exercises the text file layer through real files in a scratch directory: a test writes bytes,
 * drives the layer's calls on one or two file variables, then compares the lines read, the bytes
 * on disk and the pending code. Because io_code is one global for the whole layer, the fixture
 * clears it around each test, and tests clear it by hand between steps that are expected to fail.
 * Reading tests are parameterized and go through a seam that picks the line scan before a file is
 * opened. Output tests usually close the file before they read it back, since a disk file gets its
 * last partial block only then.
 */
#include "textio/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/bytes.h"
#include "tests/support/scan_choice_seam.h"
#include "tests/support/scratch.h"
#include "textio/line_scan.h"

namespace textio {
namespace {

using testing::bounded;
using testing::read_file;
using testing::ScratchDir;
using testing::shown;
using testing::text_of;

// Holds one variable for input and one for output, both starting as zeros and so unbound. A test
// that fails halfway may leave either of them open, and TearDown then closes it. File variables
// that a test declares locally are outside this cleanup, so such a test has to close them itself.
class TextFileTest : public ::testing::Test {
protected:
    void SetUp() override { io_code = 0; }
    // The mode check comes first because closing a variable that is not open would set a code.
    // io_code is cleared after the closes, not before, since a close can itself leave a code, and
    // that must not leak into the next test.
    void TearDown() override {
        for (TextFile* file : {&input, &output})
            if (file->mode == mode_input || file->mode == mode_output) close_file(*file);
        io_code = 0;
    }

    // Returns void because ASSERT_EQ needs a void function. A failed assertion leaves only this
    // helper, not the test that called it, so callers go on with a file that is not open. An
    // earlier pending code also trips the assertion, as a successful open does not clear it.
    void open_for_reading(const std::string& bytes) {
        dir.write("in.txt", bytes);
        assign_name(input, bounded(dir / "in.txt"));
        open_input(input);
        ASSERT_EQ(io_code, 0);
    }

    // Creates or empties the named file in the scratch directory, so contents that a test has put
    // there are lost. Needs io_code to be 0 beforehand, for the same reason as open_for_reading.
    void open_for_writing(const std::string& name) {
        assign_name(output, bounded(dir / name));
        open_output(output);
        ASSERT_EQ(io_code, 0);
    }

    // The lines that the programs' loops see: read while the input has not ended.
    std::vector<std::string> lines_of(const std::string& bytes, uint16_t capacity = 255) {
        // Replaces in.txt each time, so one test can call this for many cases in turn; the close
        // at the end keeps the previous case's file from still being open.
        open_for_reading(bytes);
        std::vector<std::string> lines;
        // The cap of 1000 lines ends the loop if read_line stops moving forward, so that such an
        // error shows as a wrong result and not as a test that hangs.
        while (!at_end(input) && lines.size() < 1000) {
            BoundedString line;
            read_line(input, line, capacity);
            lines.push_back(text_of(line));
        }
        // Checked before the close, so that a code found here comes from the open or the reading.
        EXPECT_EQ(io_code, 0);
        close_file(input);
        return lines;
    }

    ScratchDir dir;
    TextFile input{};
    TextFile output{};
};

using Lines = std::vector<std::string>;

// read_line has one instance for each scan that the build may take: on x86 the SSE2 one
// and the AVX2 one, which the layer takes where the processor has it; elsewhere the word
// scan's. The tests of reading run once with each instance that this machine can run,
// chosen through the scan seam.
struct ReadLineInstance {
    // Becomes the last part of the test's name, so it must be unique among the instances and hold
    // only letters, digits and underscores.
    const char* name;
    // True forces the narrower scan even where AVX2 is usable; false leaves the choice to the
    // layer.
    bool narrow_scan_only;
};

std::vector<ReadLineInstance> runnable_read_lines() {
#if defined(__SSE2__)
    std::vector<ReadLineInstance> instances = {{"sse2", true}};
    // Added only where AVX2 is usable: with the flag false on another machine the layer would take
    // the SSE2 scan again, and the tests would run twice with the same code under two names.
    if (line_scan::avx2::usable()) instances.push_back({"avx2", false});
    return instances;
#else
    return {{"words", false}};
#endif
}

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of ReadLineInstance. Without it the parameter would be printed as raw bytes.
void PrintTo(const ReadLineInstance& instance, std::ostream* out) { *out << instance.name; }

// Sets the seam before the test body opens a file and resets it afterwards. The flag is global, so
// leaving it set would force the narrow scan on later tests that are not parameterized.
class ReadLineTest : public TextFileTest, public ::testing::WithParamInterface<ReadLineInstance> {
protected:
    void SetUp() override {
        TextFileTest::SetUp();
        testing::narrow_scan_only = GetParam().narrow_scan_only;
    }
    void TearDown() override {
        TextFileTest::TearDown();
        testing::narrow_scan_only = false;
    }
};

INSTANTIATE_TEST_SUITE_P(EachScan, ReadLineTest, ::testing::ValuesIn(runnable_read_lines()),
                         [](const ::testing::TestParamInfo<ReadLineInstance>& instance) { return instance.param.name; });

#if defined(__SSE2__)
// Where the processor has AVX2 both instances run; and the layer asks the seam at each
// open for input, so that the SSE2 instance is the one that runs when the seam says so.
TEST_F(TextFileTest, ReadLineRunsWithEachScanThatTheMachineHas) {
    __builtin_cpu_init();
    EXPECT_EQ(runnable_read_lines().size(), __builtin_cpu_supports("avx2") ? 2u : 1u);
    // The counter runs on across tests, so only its growth over this one open is compared, not its
    // value.
    const int asked = testing::scan_choices_asked;
    open_for_reading("a\r\n");
    EXPECT_EQ(testing::scan_choices_asked, asked + 1);
}
#endif

// Each case is a whole input file with the lines expected from it. Many lengths are chosen by
// block position: 127 bytes put the CR at index 127, the last of the first block, and its LF at
// the start of the second. In the case of a short read, 5 + 2 + 121 bytes fill the first block and
// the second read brings only "st", so the old CR still lies at index 5 of the buffer, past the 2
// valid bytes, and must not be taken for a line end.
TEST_P(ReadLineTest, ReadLineSplitsAtLineEnds) {
    const std::string x255(255, 'x');
    // With its CR LF this takes 42 bytes, so the next line has 86 bytes left in the first block. A
    // line of 86 then ends with the block, one of 213 (86 + 127) has its CR in the second block's
    // last byte, and one of 234 (86 + 128 + 20) reaches the third block.
    const std::string x40(40, 'x');
    // Lines of 0 to 19 bytes, so that a line end falls on every place of a word.
    std::string ladder;
    Lines ladder_lines;
    // Even lengths end in CR LF and odd ones in CR alone, so both kinds of line end fall on
    // changing offsets. Each line has its own letter, so a line cut or joined wrongly shows at
    // once which one it was.
    for (size_t n = 0; n < 20; ++n) {
        ladder_lines.push_back(std::string(n, static_cast<char>('a' + n)));
        ladder += ladder_lines.back() + (n % 2 == 0 ? "\r\n" : "\r");
    }
    struct Case {
        const char* name;
        std::string bytes;
        Lines expected;
    } cases[] = {
        {"empty input", "", {}},
        {"two lines with CR LF", "ab\r\ncd\r\n", {"ab", "cd"}},
        {"last line without line end", "ab\r\ncd", {"ab", "cd"}},
        {"CR alone ends a line", "a\rb\r", {"a", "b"}},
        {"CR CR LF is a line end and an empty line", "a\r\r\nb", {"a", "", "b"}},
        {"LF before CR belongs to the line", "a\n\rb", {"a\n", "b"}},
        {"LF alone is an ordinary byte", "a\nb\nc\n", {"a\nb\nc\n"}},
        {"only CR LF", "\r\n", {""}},
        {"empty lines", "\r\n\r\n\r\n", {"", "", ""}},
        {"Ctrl-Z ends the input", "a\r\nb\x1a" "c\r\nd\r\n", {"a", "b"}},
        {"Ctrl-Z after the last line", "a\r\n\x1a", {"a"}},
        {"Ctrl-Z first", "\x1a" "abc", {}},
        {"Ctrl-Z right after CR", "a\r\x1a\n", {"a"}},
        {"other bytes pass", std::string("\0\t\x80\xff\x1b", 5) + "\r\n", {std::string("\0\t\x80\xff\x1b", 5)}},
        {"255-byte line", x255 + "\r\nnext\r\n", {x255, "next"}},
        {"256-byte line", x255 + "y\r\nnext\r\n", {x255, "next"}},
        {"300-byte line", x255 + std::string(45, 'y') + "\r\nnext", {x255, "next"}},
        {"overlong line ending in CR alone", x255 + "yy\rnext", {x255, "next"}},
        {"overlong last line", x255 + "yyy", {x255}},
        {"overlong line skipped over many blocks", x255 + std::string(1000, 'y') + "\r\nnext", {x255, "next"}},
        {"LF-only file longer than a line", std::string(200, 'a') + "\n" + std::string(200, 'b') + "\n",
         {std::string(200, 'a') + "\n" + std::string(54, 'b')}},
        {"CR LF split across two blocks", std::string(127, 'p') + "\r\nq", {std::string(127, 'p'), "q"}},
        {"CR ends the first block", std::string(126, 'p') + "\r\r\nq", {std::string(126, 'p'), "", "q"}},
        {"line across block boundaries", std::string(100, 'p') + "\r\n" + std::string(200, 'q') + "\r\n",
         {std::string(100, 'p'), std::string(200, 'q')}},
        {"128-byte line", std::string(128, 'p') + "\r\n", {std::string(128, 'p')}},
        {"a line end at every place of a word", ladder, ladder_lines},
        {"bytes next to CR and Ctrl-Z in value", "\x0c\x0e\x1b\x19\r\x0c\x0c\x0c\x0c\x0c\x0c\x0c\x0c\x0c\r\x0e\x1b\x1b\x1b\x1b",
         {"\x0c\x0e\x1b\x19", std::string(9, '\x0c'), "\x0e\x1b\x1b\x1b\x1b"}},
        {"129-byte line", std::string(129, 'p') + "\r\n", {std::string(129, 'p')}},
        {"line ends before a line's start in the buffer's last 16 bytes",
         std::string(114, 'p') + "\r\rq\r" + std::string(20, 'r'), {std::string(114, 'p'), "", "q", std::string(20, 'r')}},
        {"line end left over past a short read", std::string(5, 'p') + "\r\n" + std::string(121, 'q') + "st",
         {std::string(5, 'p'), std::string(121, 'q') + "st"}},
        // A line that starts at 42 goes on in the second block, which read_line reads and
        // scans as it does the first while the string has room for a whole block more.
        {"line ends in the next block", x40 + "\r\n" + std::string(150, 'p') + "\r\nq",
         {x40, std::string(150, 'p'), "q"}},
        {"CR LF split across the next block's end", x40 + "\r\n" + std::string(213, 'p') + "\r\nq",
         {x40, std::string(213, 'p'), "q"}},
        {"CR alone at the next block's end", x40 + "\r\n" + std::string(213, 'p') + "\rq",
         {x40, std::string(213, 'p'), "q"}},
        {"CR LF at the next block's start", x40 + "\r\n" + std::string(86, 'p') + "\r\nq",
         {x40, std::string(86, 'p'), "q"}},
        {"Ctrl-Z at the next block's start", x40 + "\r\n" + std::string(86, 'p') + "\x1a" "q\r\n",
         {x40, std::string(86, 'p')}},
        {"Ctrl-Z alone in the next block", x40 + "\r\n" + std::string(86, 'p') + "\x1a", {x40, std::string(86, 'p')}},
        {"Ctrl-Z in the next block", x40 + "\r\n" + std::string(100, 'p') + "\x1a" "q\r\n",
         {x40, std::string(100, 'p')}},
        {"data ends with the first block", x40 + "\r\n" + std::string(86, 'p'), {x40, std::string(86, 'p')}},
        {"data ends in the next block", x40 + "\r\n" + std::string(90, 'p'), {x40, std::string(90, 'p')}},
        {"line fills the next block and goes on", x40 + "\r\n" + std::string(234, 'p') + "\r\nq",
         {x40, std::string(234, 'p'), "q"}},
        {"overlong line over the next block", x40 + "\r\n" + x255 + std::string(100, 'y') + "\r\nq",
         {x40, x255, "q"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lines_of(c.bytes), c.expected);
    }
}

TEST_P(ReadLineTest, ReadLineKeepsAtMostTheCapacity) {
    EXPECT_EQ(lines_of("abcdef\r\ngh", 3), (Lines{"abc", "gh"}));
    // Lines that go on past the first block: the capacity ends them there, in the next
    // block, or right at its end.
    const std::string x40(40, 'x');
    // The second line starts at 42, so 86 of its bytes lie in the first block. A capacity of 120
    // is reached 34 bytes into the second block, 214 (86 + 128) exactly at that block's end and
    // 213 one byte before it; 86 and 85 do the same at the end of the first block.
    EXPECT_EQ(lines_of(x40 + "\r\n" + std::string(150, 'p') + "\r\nq", 120), (Lines{x40, std::string(120, 'p'), "q"}));
    EXPECT_EQ(lines_of(x40 + "\r\n" + std::string(300, 'p') + "\r\nq", 214), (Lines{x40, std::string(214, 'p'), "q"}));
    EXPECT_EQ(lines_of(x40 + "\r\n" + std::string(300, 'p') + "\r\nq", 213), (Lines{x40, std::string(213, 'p'), "q"}));
    EXPECT_EQ(lines_of(x40 + "\r\n" + std::string(86, 'p') + "\r\nq", 86), (Lines{x40, std::string(86, 'p'), "q"}));
    EXPECT_EQ(lines_of(x40 + "\r\n" + std::string(86, 'p') + "\r\nq", 85), (Lines{x40, std::string(85, 'p'), "q"}));
    // A line end just past the capacity, in the same 16 bytes.
    EXPECT_EQ(lines_of("abcdefghij\r\ngh", 9), (Lines{"abcdefghi", "gh"}));
    EXPECT_EQ(lines_of(std::string(40, 'a') + "\rgh", 33), (Lines{std::string(33, 'a'), "gh"}));
    // A line exactly as long as the capacity still has its line end taken along; if it were left
    // behind, an empty line would appear between "abc" and "gh".
    EXPECT_EQ(lines_of("abc\r\ngh", 3), (Lines{"abc", "gh"}));
    // With no room at all the string stays empty, but each call still moves past a whole line. Two
    // lines therefore give two empty strings, and the loop ends.
    EXPECT_EQ(lines_of("abcdef\r\ngh", 0), (Lines{"", ""}));
}

// Ctrl-Z is never taken from the buffer, so the end stays the end however often it is asked for,
// and the "b" behind it is not reached. The string is filled with junk before each read to show
// that read_line empties it and does not just leave it alone.
TEST_P(ReadLineTest, AtTheEndReadLineGivesEmptyLinesAndNoCode) {
    open_for_reading("a\r\n\x1a" "b\r\n");
    BoundedString line;
    read_line(input, line);
    EXPECT_EQ(text_of(line), "a");
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(at_end(input));
        line = bounded("junk");
        read_line(input, line);
        EXPECT_EQ(text_of(line), "");
        EXPECT_EQ(io_code, 0);
    }
}

// at_end must look past the line end just taken: after "cd" the data is used up, and the answer
// has to be true without another read_line, or a loop over the lines would see an extra empty one.
TEST_P(ReadLineTest, EndOfInputAfterTheLastLine) {
    open_for_reading("ab\r\ncd\r\n");
    BoundedString line;
    EXPECT_FALSE(at_end(input));
    read_line(input, line);
    EXPECT_FALSE(at_end(input));
    read_line(input, line);
    EXPECT_EQ(text_of(line), "cd");
    EXPECT_TRUE(at_end(input));
}

// Widths up to the text's length, negative ones included, add nothing, which needs a signed
// comparison: as an unsigned number -3 would be huge. A width of 300 gives 298 spaces, more than a
// block and more than one string can hold, so the padding itself must be written out in pieces.
TEST_F(TextFileTest, WriteTextPadsToTheWidth) {
    struct Case {
        int16_t width;
        std::string expected;
    } cases[] = {{5, "   ab"}, {2, "ab"}, {1, "ab"}, {0, "ab"}, {-3, "ab"}, {INT16_MIN, "ab"}, {300, std::string(298, ' ') + "ab"}};
    open_for_writing("out.txt");
    std::string expected;
    for (const Case& c : cases) {
        write_text(output, bounded("ab"), c.width);
        end_line(output);
        expected += c.expected + "\r\n";
    }
    close_file(output);
    EXPECT_EQ(io_code, 0);
    EXPECT_EQ(shown(read_file(dir / "out.txt")), shown(expected));
}

// Strings of every length that matters to the copies, after every number of bytes that
// the buffer may hold: those that fit, those that fill it exactly, and those that run
// over one block's end or more. The bytes of each string past its length are not its
// own, and none of them may reach the file.
TEST_F(TextFileTest, WriteTextCopiesEveryLengthFromEveryPlace) {
    open_for_writing("out.txt");
    std::string expected;
    for (const unsigned length : {0u, 1u, 2u, 15u, 16u, 17u, 31u, 32u, 33u, 62u, 64u, 96u, 97u, 126u, 127u, 128u, 129u,
                                  224u, 225u, 254u, 255u})
        for (unsigned before = 0; before < 130; ++before) {
            const std::string lead(before, 'p');
            // The text uses only lower-case letters, so a '#' in the file can come only from the
            // bytes past the length that the next line fills in.
            BoundedString text = bounded(std::string(length, static_cast<char>('a' + length % 26)));
            for (unsigned i = length; i < max_string_length; ++i) text.bytes[i] = '#';
            write_text(output, bounded(lead));
            write_text(output, text);
            end_line(output);
            expected += lead + text_of(text) + "\r\n";
        }
    close_file(output);
    EXPECT_EQ(io_code, 0);
    const std::string written = read_file(dir / "out.txt");
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_EQ(written.find('#'), std::string::npos);
    // Compared as a plain truth value because the file has 432,965 bytes, which EXPECT_EQ would
    // try to print on a mismatch. The size and '#' checks before it say more about what went
    // wrong.
    EXPECT_TRUE(written == expected);
}

// The buffer holds 102 bytes after the first line, and finish_write leaves them there because this
// is no device. Adding 30 makes 132: one block goes out and 4 bytes stay. Adding 255 makes 259:
// two more blocks go out, giving 384, and the last 3 bytes wait for the close.
TEST_F(TextFileTest, DiskFilesAreWrittenIn128ByteBlocks) {
    open_for_writing("out.txt");
    // Asks the file system for the size, so it sees only what has been written out, not what waits
    // in the buffer.
    auto size_now = [&] { return std::filesystem::file_size(dir / "out.txt"); };
    write_text(output, bounded(std::string(100, 'a')));
    end_line(output);
    finish_write(output);
    EXPECT_EQ(size_now(), 0u);
    write_text(output, bounded(std::string(30, 'b')));
    EXPECT_EQ(size_now(), 128u);
    write_text(output, bounded(std::string(255, 'c')));
    EXPECT_EQ(size_now(), 384u);
    close_file(output);
    EXPECT_EQ(io_code, 0);
    EXPECT_EQ(read_file(dir / "out.txt"),
              std::string(100, 'a') + "\r\n" + std::string(30, 'b') + std::string(255, 'c'));
}

// The new contents are shorter than the old, so old bytes left behind the new line would show.
TEST_F(TextFileTest, OpenOutputEmptiesAnExistingFile) {
    dir.write("out.txt", "old contents that are longer\r\n\x1a");
    open_for_writing("out.txt");
    write_text(output, bounded("new"));
    end_line(output);
    close_file(output);
    EXPECT_EQ(io_code, 0);
    EXPECT_EQ(read_file(dir / "out.txt"), "new\r\n");
}

// The variable stays bound to out.txt while its mode changes. The three bytes are still only in
// the buffer when open_input is called, so reading "abc" back proves that the implied close wrote
// them before the file was opened again.
TEST_F(TextFileTest, OpenInputOfAnOutputFileWritesItOutFirst) {
    open_for_writing("out.txt");
    write_text(output, bounded("abc"));
    open_input(output);
    ASSERT_EQ(io_code, 0);
    EXPECT_EQ(output.mode, mode_input);
    BoundedString line;
    read_line(output, line);
    EXPECT_EQ(text_of(line), "abc");
}

// Besides the code, each case checks that the variable ends up closed, and the checks after the
// loop show that the failed opens neither changed nor created files.
TEST_F(TextFileTest, OpenFailuresLeaveTheCodeAndAClosedFile) {
    dir.write("readonly.txt", "keep");
    chmod((dir / "readonly.txt").c_str(), 0444);
    dir.write("plain.txt", "keep");
    std::filesystem::create_directory(dir / "folder");
    const std::string prefix = dir / "";
    // Exactly 79 bytes, the longest name that fits, which needs a scratch path shorter than that.
    // The file made under it is what the two names ending in "tail" would reach once cut: opening
    // for input would then succeed, and opening for output would empty it.
    const std::string long_name = prefix + std::string(79 - prefix.size(), 'n');
    dir.write(long_name.substr(prefix.size()), "the cut name");
    struct Case {
        const char* name;
        std::string path;
        bool for_output;
        uint16_t code;
    } cases[] = {
        {"missing file", dir / "missing.txt", false, 2},
        {"missing folder", dir / "nofolder/x.txt", false, 3},
        {"missing folder for output", dir / "nofolder/x.txt", true, 3},
        {"a file used as a folder", dir / "plain.txt/x", false, 3},
        {"folder for input", dir / "folder", false, 5},
        {"folder for output", dir / "folder", true, 5},
        {"read-only file for output", dir / "readonly.txt", true, 5},
        {"name over 79 bytes for input", long_name + "tail", false, 3},
        {"name over 79 bytes for output", long_name + "tail", true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        io_code = 0;
        TextFile file{};
        assign_name(file, bounded(c.path));
        if (c.for_output) open_output(file);
        else open_input(file);
        EXPECT_EQ(io_code, c.code);
        EXPECT_EQ(file.mode, mode_closed);
    }
    EXPECT_EQ(read_file(dir / "readonly.txt"), "keep");
    EXPECT_EQ(read_file(long_name), "the cut name");
    EXPECT_FALSE(std::filesystem::exists(dir / "nofolder"));
    // The four entries are readonly.txt, plain.txt, folder and the file with the 79-byte name.
    EXPECT_EQ(dir.entries().size(), 4u);
}

TEST_F(TextFileTest, OpenInputOfAReadOnlyFileSucceeds) {
    dir.write("in.txt", "line\r\n");
    chmod((dir / "in.txt").c_str(), 0444);
    assign_name(input, bounded(dir / "in.txt"));
    open_input(input);
    EXPECT_EQ(io_code, 0);
    EXPECT_EQ(input.mode, mode_input);
}

// The same file is reached by its own name, a symbolic link and a hard link, so comparing names is
// not enough to refuse it. The contents are still there afterwards, which means that the refusal
// has to come before the file is emptied.
TEST_F(TextFileTest, OpenOutputRefusesAFileThatIsOpenForReading) {
    open_for_reading("precious\r\n");
    std::filesystem::create_symlink(dir / "in.txt", dir / "link.txt");
    std::filesystem::create_hard_link(dir / "in.txt", dir / "hard.txt");
    for (const char* name : {"in.txt", "link.txt", "hard.txt"}) {
        SCOPED_TRACE(name);
        io_code = 0;
        assign_name(output, bounded(dir / name));
        open_output(output);
        EXPECT_EQ(io_code, 5);
        EXPECT_EQ(output.mode, mode_closed);
    }
    EXPECT_EQ(read_file(dir / "in.txt"), "precious\r\n");
    // Once the input is closed the file may be written.
    io_code = 0;
    // The code left by the last refused open was cleared first, since neither this close nor the
    // next open would clear it and open_for_writing expects 0.
    close_file(input);
    open_for_writing("in.txt");
    close_file(output);
    EXPECT_EQ(read_file(dir / "in.txt"), "");
}

// A call of the wrong mode gives its code and changes nothing: a write to the input,
// once a line is read, leaves its buffer, which the next read goes on from, and its file.
TEST_F(TextFileTest, PendingCodesAndWrongModes) {
    open_for_reading("abc\r\ndef\r\n");
    open_for_writing("out.txt");
    BoundedString line = bounded("junk");
    read_line(input, line);
    ASSERT_EQ(text_of(line), "abc");

    read_line(output, line);
    EXPECT_EQ(io_code, code_not_input);
    EXPECT_EQ(text_of(line), "");

    io_code = 0;
    EXPECT_FALSE(at_end(output));
    EXPECT_EQ(io_code, code_not_input);

    io_code = 0;
    // The input still holds "def" and its line end unread. If the write were let through, it would
    // overwrite them in the buffer that both directions share.
    write_text(input, bounded("x"));
    EXPECT_EQ(io_code, code_not_output);
    io_code = 0;
    end_line(input);
    EXPECT_EQ(io_code, code_not_output);
    io_code = 0;
    // Unlike write_text and end_line, finish_write sets no code for a file that is not open for
    // output.
    finish_write(input);
    EXPECT_EQ(io_code, 0);

    // A pending code is kept, and nothing is read or written.
    io_code = 2;
    write_text(input, bounded("x"));
    write_text(output, bounded("x"));
    end_line(output);
    line = bounded("junk");
    read_line(input, line);
    EXPECT_EQ(text_of(line), "");
    // Wrong in two ways, a pending code and a file not open for input; the pending 2 wins and is
    // not replaced by the code for the mode.
    read_line(output, line);
    EXPECT_FALSE(at_end(input));
    EXPECT_FALSE(at_end(output));
    EXPECT_EQ(io_code, 2);

    io_code = 0;
    // Still gives the second line, so none of the refused calls above moved the input's position.
    read_line(input, line);
    EXPECT_EQ(text_of(line), "def");
    close_file(output);
    EXPECT_EQ(read_file(dir / "out.txt"), "");
    EXPECT_EQ(read_file(dir / "in.txt"), "abc\r\ndef\r\n");
}

// Covers both directions: an open or close that fails replaces the pending code with its own,
// while one that succeeds neither needs io_code to be 0 nor resets it.
TEST_F(TextFileTest, CloseAndOpenSetTheirCodesWhateverIsPending) {
    TextFile file{};
    io_code = 2;
    open_input(file);
    EXPECT_EQ(io_code, code_not_bound);
    io_code = 2;
    open_output(file);
    EXPECT_EQ(io_code, code_not_bound);

    assign_name(file, bounded(dir / "x.txt"));
    io_code = 2;
    close_file(file);
    EXPECT_EQ(io_code, code_not_open);

    // A successful open or close leaves a pending code alone.
    io_code = 7;
    open_output(file);
    EXPECT_EQ(file.mode, mode_output);
    close_file(file);
    EXPECT_EQ(io_code, 7);
    EXPECT_EQ(file.mode, mode_closed);
}

// The second call returns 0 because the first one consumed the code, so a caller that needs the
// value twice must keep it.
TEST_F(TextFileTest, ResultFetchesAndClearsTheCode) {
    io_code = 105;
    EXPECT_EQ(io_result(), 105);
    EXPECT_EQ(io_code, 0);
    EXPECT_EQ(io_result(), 0);
}

TEST_F(TextFileTest, StandardHandlesAreNeverClosed) {
    TextFile file{};
    assign_name(file, BoundedString{});
    open_output(file);
    EXPECT_EQ(file.handle, 1);
    close_file(file);
    open_input(file);
    EXPECT_EQ(file.handle, 0);
    close_file(file);
    EXPECT_EQ(io_code, 0);
    // fcntl with F_GETFD gives -1 for a descriptor that is closed, so this asks whether 0 and 1
    // are still open without reading or writing through them.
    EXPECT_NE(fcntl(0, F_GETFD), -1);
    EXPECT_NE(fcntl(1, F_GETFD), -1);
}

// On Linux /dev/full accepts the open and fails each write for lack of space. The three bytes fit
// in the buffer, so write_text succeeds, and the failure shows only when end_line writes out for
// the device. TearDown closes the file, which is still open.
TEST_F(TextFileTest, AFullDeviceGivesCode101AndTheFileStaysOpen) {
    assign_name(output, bounded("/dev/full"));
    open_output(output);
    ASSERT_EQ(io_code, 0);
    EXPECT_TRUE(output.device_output);
    write_text(output, bounded("abc"));
    EXPECT_EQ(io_code, 0);
    end_line(output);
    EXPECT_EQ(io_code, code_disk_full);
    EXPECT_EQ(output.mode, mode_output);
}

TEST_F(TextFileTest, AWriteOutFailureDoesNotEndTheStatement) {
    // Standard output of a test is no device; a descriptor opened read-only makes every
    // write-out fail.
    dir.write("ro.txt", "");
    int fd = open((dir / "ro.txt").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    TextFile file{};
    // Binding gives the variable a name and the closed state, but no file is opened under it; mode
    // and handle are then set by hand, which gets past the open and puts the read-only descriptor
    // in place.
    assign_name(file, bounded("x"));
    file.mode = mode_output;
    file.handle = static_cast<uint16_t>(fd);
    write_text(file, bounded(std::string(200, 'a')));
    EXPECT_EQ(io_code, 9);  // EBADF keeps its number
    // 200 bytes fill one block of 128, whose write fails; the copy still goes on, and the
    // remaining 72 bytes wait in the buffer.
    EXPECT_EQ(file.buffer_pos, 72);
    EXPECT_EQ(file.mode, mode_output);
    io_code = 0;
    // Tries to write the 72 waiting bytes, fails the same way and sets the code again, yet the
    // file still ends up closed.
    close_file(file);
    EXPECT_EQ(io_code, 9);
    EXPECT_EQ(file.mode, mode_closed);
}

}  // namespace
}  // namespace textio
