// parrestore run as a whole program in scratch folders: console bytes, exit status, the
// output file, and every file left behind.
#include <sys/mount.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "parrestore/messages.h"
#include "tests/support/test_support.h"

namespace {

using textio::testing::crlf_lines;
using textio::testing::expect_files;
using textio::testing::split_report;
using textio::testing::in_folder;
using textio::testing::RunResult;
using textio::testing::ScratchDir;
using textio::testing::shown;
using Files = std::map<std::string, std::string>;

const std::string parrestore = PARRESTORE_PATH;

// One byte a letter: the texts are as long as the letters that they spell.
static_assert(sizeof parrestore::messages::title - 1 == 31);
static_assert(sizeof parrestore::messages::usage - 1 == 37);
static_assert(sizeof parrestore::messages::margin_needed - 1 == 54);
const std::string title = parrestore::messages::title;
const std::string usage = parrestore::messages::usage;
const std::string margin_needed = parrestore::messages::margin_needed;
const std::string done_console = crlf_lines({title, "Have a nice day!"});

RunResult run_in(const ScratchDir& dir, const std::vector<std::string>& arguments) {
    return textio::testing::run_program(parrestore, arguments, in_folder(dir.path()));
}

// Restores in.txt, holding these bytes, into out.txt with this third word; in.txt must
// come through unchanged, and nothing else may appear.
struct Restored {
    RunResult run;
    std::string output;
};

Restored restore(const ScratchDir& dir, const std::string& input, const std::string& margin) {
    dir.write("in.txt", input);
    Restored result{run_in(dir, {"in.txt", "out.txt", margin}), ""};
    Files files = dir.entries();
    EXPECT_EQ(files.size(), 2u);
    EXPECT_EQ(files["in.txt"], input);
    result.output = files["out.txt"];
    return result;
}

// How the restorer reads and writes, told independently of it: lines end at CR (with one
// LF right after it), the input ends at the first Ctrl-Z or the end of the data, a line
// keeps 255 bytes and the rest of it is skipped; at least one line is read. Every line
// goes out with CR LF, and with a second CR LF when its length is at most the margin.
std::string model_output(const std::string& input, int16_t margin) {
    const char cr = '\r', lf = '\n', ctrl_z = '\x1a';
    size_t at = 0;
    auto ended = [&] { return at >= input.size() || input[at] == ctrl_z; };
    std::string output;
    do {
        std::string line;
        while (!ended() && input[at] != cr && line.size() < 255) line += input[at++];
        while (!ended()) {
            if (input[at++] == cr) {
                if (at < input.size() && input[at] == lf) ++at;
                break;
            }
        }
        output += line + "\r\n";
        if (static_cast<int>(line.size()) <= margin) output += "\r\n";
    } while (!ended());
    return output;
}

// The low 16 bits of a 32-bit value, read as signed.
int16_t narrowed(int64_t value) {
    uint16_t low = static_cast<uint16_t>(static_cast<uint64_t>(value) & 0xFFFFu);
    return low < 0x8000u ? static_cast<int16_t>(low) : static_cast<int16_t>(static_cast<int>(low) - 0x10000);
}

TEST(Parrestore, WithoutWordsShowsTheUsage) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"   "}, {"", "\t"}, {" \r\n\x01\x1f "}}) {
        SCOPED_TRACE(shown(arguments.empty() ? "" : arguments[0]));
        ScratchDir dir;
        RunResult run = run_in(dir, arguments);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(shown(run.output), shown(crlf_lines({title, usage, "For internal use of Velmora"})));
        EXPECT_TRUE(dir.entries().empty());
    }
}

// The margin is looked at before any file: a bad one stops the run with no file
// opened, made or changed, also when the input is missing.
TEST(Parrestore, WithoutAWholeNumberAsThirdWordStopsWithCode3) {
    const std::vector<std::vector<std::string>> cases = {
        {"in.txt"},
        {"in.txt", "out.txt"},
        {"in.txt", "out.txt", ""},
        {"in.txt", "out.txt", "   "},
        {"in.txt", "out.txt", "12x"},
        {"in.txt", "out.txt", "-"},
        {"in.txt", "out.txt", "+"},
        {"in.txt", "out.txt", "$"},
        {"in.txt", "out.txt", "-$"},
        {"in.txt", "out.txt", "0x10"},
        {"in.txt", "out.txt", "$G"},
        {"in.txt", "out.txt", "$-1"},
        {"in.txt", "out.txt", "5$"},
        {"in.txt", "out.txt", "--5"},
        {"in.txt", "out.txt", "+-5"},
        {"in.txt", "out.txt", "- 5"},  // the minus alone is the third word
        {"in.txt", "out.txt", "1e3"},
        {"in.txt", "out.txt", "6.0"},
        {"in.txt", "out.txt", "2147483648"},
        {"in.txt", "out.txt", "-2147483648"},
        {"in.txt", "out.txt", "99999999999"},
        {"in.txt", "out.txt", "$100000000"},
        {"in.txt", "out.txt", "sixty"},
        {"missing.txt", "out.txt", "12x"},
        {"missing.txt"},
    };
    for (const std::vector<std::string>& arguments : cases) {
        std::string traced;
        for (const std::string& argument : arguments) traced += shown(argument) + " ";
        SCOPED_TRACE(traced);
        ScratchDir dir;
        dir.write("in.txt", "text\r\n");
        RunResult run = run_in(dir, arguments);
        EXPECT_EQ(run.status, 3);
        EXPECT_EQ(shown(run.output), shown(crlf_lines({title, margin_needed})));
        expect_files(dir.entries(), {{"in.txt", "text\r\n"}});
    }
}

// Every accepted third word, seen through which lines of a ladder of lengths get an
// empty line after them.
TEST(Parrestore, TakesTheLow16BitsOfTheMarginAsSigned) {
    const std::vector<size_t> lengths = {0, 1, 4, 5, 6, 59, 60, 61, 254, 255, 300};
    std::string input;
    for (size_t length : lengths) input += std::string(length, 'm') + "\r\n";
    struct Case {
        std::string word;
        int margin;
    } cases[] = {
        {"60", 60},          {"+60", 60},          {"$3C", 60},          {"$3c", 60},
        {"0060", 60},        {" 5 ", 5},           {"\t5", 5},           {"4", 4},
        {"007", 7},          {"65535", -1},        {"65536", 0},         {"70000", 4464},
        {"100000", -31072},  {"-1", -1},           {"-0", 0},            {"0", 0},
        {"$0", 0},           {"255", 255},         {"254", 254},         {"1000", 1000},
        {"$FFFFFFFF", -1},   {"-$10", -16},        {"$7FFF", 32767},     {"$8000", -32768},
        {"$80000000", 0},    {"2147483647", -1},   {"-2147483647", 1},   {"65596", 60},
        {"-65476", 60},      {"$1003C", 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(shown(c.word));
        std::string expected;
        for (size_t length : lengths) {
            size_t kept = length < 255 ? length : 255;
            expected += std::string(kept, 'm') + "\r\n";
            if (static_cast<int>(kept) <= c.margin) expected += "\r\n";
        }
        ScratchDir dir;
        Restored result = restore(dir, input, c.word);
        EXPECT_EQ(result.run.status, 0);
        EXPECT_EQ(shown(result.run.output), shown(done_console));
        EXPECT_EQ(shown(result.output), shown(expected));
    }
}

TEST(Parrestore, CopiesLinesAndBreaksAfterShortOnes) {
    const std::string x60(60, 'x'), x61(61, 'y'), x255(255, 'z');
    const std::string x300 = std::string(255, 'z') + std::string(45, 'w');
    std::string every_byte;  // all bytes but CR and Ctrl-Z: 254 of them
    for (int b = 0; b < 256; ++b)
        if (b != '\r' && b != 0x1a) every_byte += static_cast<char>(b);
    std::string lf_lines;
    for (int n = 0; n < 40; ++n) lf_lines += "abcdefgh" + std::to_string(n % 10) + "\n";
    const std::string p127(127, 'p');
    struct Case {
        const char* name;
        std::string input;
        std::string margin;
        std::string output;
    } cases[] = {
        {"margin 60: 60 bytes are short, 61 are not", x60 + "\r\n" + x61 + "\r\n" + x60, "60",
         x60 + "\r\n\r\n" + x61 + "\r\n" + x60 + "\r\n\r\n"},
        {"margin 0 doubles the empty lines only", "\r\na\r\n\r\n\r\nb\r\n", "0",
         "\r\n\r\na\r\n\r\n\r\n\r\n\r\nb\r\n"},
        {"a negative margin adds nothing", "\r\na\r\n\r\nbc", "-1", "\r\na\r\n\r\nbc\r\n"},
        {"margin 255 breaks after every line", "a\r\n" + x255 + "\r\n\r\n", "255",
         "a\r\n\r\n" + x255 + "\r\n\r\n\r\n\r\n"},
        {"empty input", "", "60", "\r\n\r\n"},
        {"empty input, margin 0", "", "0", "\r\n\r\n"},
        {"empty input, negative margin", "", "-5", "\r\n"},
        {"only CR LF", "\r\n", "60", "\r\n\r\n"},
        {"only CR LF, negative margin", "\r\n", "-1", "\r\n"},
        {"only empty lines", "\r\n\r\n\r\n", "-1", "\r\n\r\n\r\n"},
        {"last line without a line end", "ab\r\ncd", "1", "ab\r\ncd\r\n"},
        {"a final CR LF adds no line", "ab\r\ncd\r\n", "1", "ab\r\ncd\r\n"},
        {"Ctrl-Z after the last line", "ab\r\n\x1a", "5", "ab\r\n\r\n"},
        {"nothing after a Ctrl-Z is read", "ab\r\n\x1a" "cd\r\nef\r\n", "5", "ab\r\n\r\n"},
        {"Ctrl-Z inside a line", "ab\r\ncd\x1a" "ef\r\ngh\r\n", "-1", "ab\r\ncd\r\n"},
        {"Ctrl-Z first", "\x1a" "ab\r\n", "0", "\r\n\r\n"},
        {"a 300-byte line counts as 255", x300 + "\r\nyz\r\n", "255", x255 + "\r\n\r\nyz\r\n\r\n"},
        {"a 300-byte line is longer than 254", x300 + "\r\nyz\r\n", "254", x255 + "\r\nyz\r\n\r\n"},
        {"a 255-byte line is kept whole", x255 + "\r\nyz", "254", x255 + "\r\nyz\r\n\r\n"},
        {"CR alone ends a line", "ab\rc\r\rd", "1", "ab\r\nc\r\n\r\n\r\n\r\nd\r\n\r\n"},
        {"CR CR LF is two line ends", "a\r\r\nb", "-1", "a\r\n\r\nb\r\n"},
        {"in LF CR the LF belongs to the line", "a\n\rb", "1", "a\n\r\nb\r\n\r\n"},
        {"LF alone is a byte of the line", "one\ntwo\n\nthree\n", "60", "one\ntwo\n\nthree\n\r\n\r\n"},
        {"an LF-only file is one line of 255 bytes", lf_lines, "255", lf_lines.substr(0, 255) + "\r\n\r\n"},
        {"CR LF across two blocks", p127 + "\r\nq", "-1", p127 + "\r\nq\r\n"},
        {"bytes pass unchanged", every_byte + "\r\n", "253", every_byte + "\r\n"},
        {"bytes pass unchanged, short line", every_byte + "\r\n", "254", every_byte + "\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        Restored result = restore(dir, c.input, c.margin);
        EXPECT_EQ(result.run.status, 0);
        EXPECT_EQ(shown(result.run.output), shown(done_console));
        EXPECT_EQ(shown(result.output), shown(c.output));
    }
}

TEST(Parrestore, ReplacesAnExistingOutputFile) {
    ScratchDir dir;
    dir.write("out.txt", std::string(500, 'o') + "\r\n");
    Restored result = restore(dir, "new\r\n", "3");
    EXPECT_EQ(result.run.status, 0);
    EXPECT_EQ(shown(result.output), shown("new\r\n\r\n"));
}

TEST(Parrestore, WordsAfterTheThirdAreIgnored) {
    const std::vector<std::vector<std::string>> cases = {
        {"in.txt", "out.txt", "3", "more"},
        {"in.txt", "out.txt", "3", "12x", "-", "other.txt"},
        {"in.txt out.txt", "3 junk"},
        {"  in.txt\tout.txt\t3\tx  "},
    };
    for (const std::vector<std::string>& arguments : cases) {
        SCOPED_TRACE(shown(arguments.back()));
        ScratchDir dir;
        dir.write("in.txt", "abc\r\nabcd\r\n");
        RunResult run = run_in(dir, arguments);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(shown(run.output), shown(done_console));
        expect_files(dir.entries(), {{"in.txt", "abc\r\nabcd\r\n"}, {"out.txt", "abc\r\n\r\nabcd\r\n"}});
    }
}

// The name comes back as typed, the whole of it, and the output file is not touched.
TEST(Parrestore, AnInputThatCannotBeOpenedStopsWithCode1) {
    const std::string name79(79, 'n');
    const std::string cases[] = {
        "missing.txt", "nofolder/in.txt", "folder", "\x88\xa7\xff.txt", name79 + "x", "in.txt/",
    };
    for (const std::string& name : cases) {
        SCOPED_TRACE(shown(name));
        ScratchDir dir;
        std::filesystem::create_directory(dir / "folder");
        dir.write(name79, "the cut name\r\n");
        dir.write("in.txt", "text\r\n");
        dir.write("out.txt", "keep me\r\n");
        const Files before = dir.entries();
        RunResult run = run_in(dir, {name, "out.txt", "60"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(shown(run.output), shown(crlf_lines({title, "can't open " + name})));
        expect_files(dir.entries(), before);
    }
}

// The name comes back as typed, and no file is made or changed, the input included.
TEST(Parrestore, AnOutputThatCannotBeCreatedStopsWithCode2) {
    const std::string name79(79, 'n');
    const std::string cases[] = {
        "folder", "folder/", "readonly.txt", "nofolder/out.txt", name79 + "x", "in.txt/out.txt",
    };
    for (const std::string& name : cases) {
        SCOPED_TRACE(shown(name));
        ScratchDir dir;
        std::filesystem::create_directory(dir / "folder");
        dir.write(name79, "the cut name\r\n");
        dir.write("in.txt", "text\r\n");
        dir.write("readonly.txt", "read only\r\n");
        ASSERT_EQ(chmod((dir / "readonly.txt").c_str(), 0444), 0);
        const Files before = dir.entries();
        RunResult run = run_in(dir, {"in.txt", name, "60"});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(shown(run.output), shown(crlf_lines({title, "can't write " + name})));
        expect_files(dir.entries(), before);
    }
}

TEST(Parrestore, NamesOf79BytesAreUsedWhole) {
    ScratchDir dir;
    const std::string in_name = std::string(78, 'i') + "1";
    const std::string out_name = std::string(78, 'o') + "2";
    dir.write(in_name, "abc\r\n");
    RunResult run = run_in(dir, {in_name, out_name, "3"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(shown(run.output), shown(done_console));
    expect_files(dir.entries(), {{in_name, "abc\r\n"}, {out_name, "abc\r\n\r\n"}});
}

// Naming its input as the output, by whatever path, never empties the input.
TEST(Parrestore, NeverEmptiesItsInput) {
    const std::string text = "a\r\nb\r\n";
    struct Case {
        const char* way;
        std::string input;
        std::string output;
    } cases[] = {
        {"same name", "in.txt", "in.txt"},
        {"another path", "in.txt", "./in.txt"},
        {"absolute path", "in.txt", ""},
        {"symbolic link as output", "in.txt", "link.txt"},
        {"symbolic link as input", "link.txt", "in.txt"},
        {"hard link", "in.txt", "hard.txt"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.way);
        ScratchDir dir;
        dir.write("in.txt", text);
        std::filesystem::create_symlink("in.txt", dir / "link.txt");
        std::filesystem::create_hard_link(dir / "in.txt", dir / "hard.txt");
        if (c.output.empty()) c.output = dir / "in.txt";
        RunResult run = run_in(dir, {c.input, c.output, "60"});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(shown(run.output), shown(crlf_lines({title, "can't write " + c.output})));
        expect_files(dir.entries(), {{"in.txt", text}, {"hard.txt", text}, {"link.txt", "<link>"}});
    }
}

// A character device that takes nothing: the title, then the report 101.
TEST(Parrestore, AFullDeviceGivesCode101) {
    ScratchDir dir;
    dir.write("in.txt", "a\r\n");
    RunResult run = run_in(dir, {"in.txt", "/dev/full", "60"});
    EXPECT_EQ(run.status, 101);
    auto [before, code] = split_report(run.output);
    EXPECT_EQ(code, 101);
    EXPECT_EQ(shown(before), shown(title + "\r\n"));
    expect_files(dir.entries(), {{"in.txt", "a\r\n"}});
}

// A small file system that fills while the output is written: the output holds the
// 128-byte blocks that went out before the failure, and the run ends with the report.
TEST(Parrestore, AFullDiskGivesCode101) {
    ScratchDir dir;
    ScratchDir input_dir;
    std::string input;
    for (int n = 0; n < 600; ++n)
        input += std::string(n % 5 == 4 ? 30 : 70, static_cast<char>('a' + n % 26)) + "\r\n";
    input_dir.write("in.txt", input);
    if (mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=16k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    RunResult run = run_in(dir, {input_dir / "in.txt", "out.txt", "60"});
    Files files = dir.entries();
    umount(dir.path().c_str());
    EXPECT_EQ(run.status, 101);
    auto [before, code] = split_report(run.output);
    EXPECT_EQ(code, 101);
    EXPECT_EQ(shown(before), shown(title + "\r\n"));
    ASSERT_EQ(files.size(), 1u);
    const std::string& cut = files["out.txt"];
    const std::string whole = model_output(input, 60);
    EXPECT_GT(cut.size(), 0u);
    EXPECT_LE(cut.size(), 16384u);
    EXPECT_LT(cut.size(), whole.size());
    EXPECT_EQ(cut.size() % 128, 0u);
    EXPECT_TRUE(cut == whole.substr(0, cut.size()));
    EXPECT_EQ(textio::testing::read_file(input_dir / "in.txt"), input);
}

// Random inputs rich in line ends, Ctrl-Z and long lines, with random margins in every
// accepted form, against the line rules told independently above.
TEST(Parrestore, AgreesWithTheLineRulesOnRandomInputs) {
    std::mt19937 random(20240611u);
    auto below = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
    ScratchDir dir;
    const int64_t special[] = {0, 1, -1, 254, 255, 256, 32767, -32768, 65535, 65536, 70000, 100000, -100000};
    for (int round = 0; round < 300; ++round) {
        std::string input;
        const size_t size = below(5) == 0 ? below(8) : below(700);
        const bool with_ctrl_z = below(3) == 0;
        while (input.size() < size) {
            uint32_t pick = below(100);
            if (pick < 12) input += '\r';
            else if (pick < 20) input += '\n';
            else if (pick < 21 && with_ctrl_z) input += '\x1a';
            else if (pick < 65) input += 'a';
            else if (pick < 66) input += std::string(200 + below(200), static_cast<char>('b' + below(3)));
            else input += static_cast<char>(below(256));
        }

        int64_t value;
        std::string word;
        char text[32];
        switch (below(6)) {
        case 0:
        case 1:
            value = static_cast<int64_t>(below(601)) - 300;
            break;
        case 2:
            value = special[below(sizeof special / sizeof special[0])];
            break;
        case 3: {
            uint32_t bits = static_cast<uint32_t>(random());
            value = bits < 0x80000000u ? static_cast<int64_t>(bits) : static_cast<int64_t>(bits) - 0x100000000;
            std::snprintf(text, sizeof text, below(2) ? "$%X" : "$%x", bits);
            word = text;
            break;
        }
        case 4: {
            uint32_t bits = below(0x1000);
            value = -static_cast<int64_t>(bits);
            std::snprintf(text, sizeof text, "-$%X", bits);
            word = text;
            break;
        }
        default:
            value = static_cast<int64_t>(below(0x7FFFFFFFu)) * (below(2) ? 1 : -1);
            break;
        }
        if (word.empty()) {
            word = std::to_string(value);
            if (value >= 0 && below(4) == 0) word = "+" + word;
        }
        const int16_t margin = narrowed(value);

        dir.write("in.txt", input);
        RunResult run = run_in(dir, {"in.txt", "out.txt", word});
        const std::string found = textio::testing::read_file(dir / "out.txt");
        const std::string expected = model_output(input, margin);
        if (run.status != 0 || run.output != done_console || found != expected) {
            ADD_FAILURE() << "round " << round << ", third word " << word << " (margin " << margin
                          << "), input " << shown(input) << "\nstatus " << run.status << ", console "
                          << shown(run.output) << "\nfound    " << shown(found) << "\nexpected "
                          << shown(expected);
            break;
        }
    }
    EXPECT_EQ(dir.entries().size(), 2u);
}

}  // namespace
