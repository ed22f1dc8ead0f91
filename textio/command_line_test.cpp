// The words of the command line: the tail split at bytes up to the space, without quoting,
// each word cut at 255 bytes, and word 0 the running program. Each case of the one table
// runs twice: in this process, from the arguments that the start hands the system, and in
// a whole process, the layer's probe, from the arguments that the system gave its start.
#include "textio/command_line.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "textio/system.h"
#include "tests/support/bytes.h"
#include "tests/support/running.h"

namespace textio {
namespace {

using testing::shown;
using testing::text_of;

const std::string probe = LAYER_PROBE_PATH;

struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> words;  // words 1 to 5
};

// More arguments than 16 bits count: no word past the third is needed, so such a line is
// read like one of 65535 words.
std::vector<std::string> arguments_past_16_bits(size_t count) {
    std::vector<std::string> arguments{"in.txt", "out.txt", "60"};
    arguments.resize(count, "x");
    return arguments;
}

const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        {"empty tail", {}, {"", "", "", "", ""}},
        {"spaces around words", {"  alpha   beta"}, {"alpha", "beta", "", "", ""}},
        {"arguments joined by a space", {"alpha", "beta", "gamma"}, {"alpha", "beta", "gamma", "", ""}},
        {"empty arguments", {"", "a", "", "", "b"}, {"a", "b", "", "", ""}},
        {"empty arguments among words", {"a b", "\tc", "", "\x88\xa7"}, {"a", "b", "c", "\x88\xa7", ""}},
        {"tab and control bytes", {"a\tb\x01" "c\x1f" "d"}, {"a", "b", "c", "d", ""}},
        {"no quoting", {"\"my", "file.txt\""}, {"\"my", "file.txt\"", "", "", ""}},
        {"quote inside one argument", {"\"my file.txt\""}, {"\"my", "file.txt\"", "", "", ""}},
        {"bytes above 127", {"\x88\xa7 \xff\x80"}, {"\x88\xa7", "\xff\x80", "", "", ""}},
        {"only blanks", {"   ", "\t"}, {"", "", "", "", ""}},
        {"byte 33 is a word", {"!"}, {"!", "", "", "", ""}},
        {"a long word is cut at 255 bytes", {std::string(300, 'w'), "next"},
         {std::string(255, 'w'), "next", "", "", ""}},
        {"65536 arguments", arguments_past_16_bits(65536), {"in.txt", "out.txt", "60", "x", "x"}},
        {"65537 arguments", arguments_past_16_bits(65537), {"in.txt", "out.txt", "60", "x", "x"}},
    };
    return table;
}

// Words 1 to 5 of a command line made of these arguments, in this process.
std::vector<std::string> words_of(std::vector<std::string> arguments) {
    std::vector<char*> argv{const_cast<char*>("program")};
    for (std::string& argument : arguments) argv.push_back(argument.data());
    sys::note_command_line(static_cast<int>(argv.size()), argv.data());
    std::vector<std::string> words;
    for (int16_t n = 1; n <= 5; ++n) words.push_back(text_of(command_word(n)));
    return words;
}

TEST(CommandWord, SplitsTheTailAtBytesUpToSpace) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(words_of(c.arguments), c.words);
    }
}

TEST(CommandWord, NegativeIsEmpty) {
    words_of({"alpha"});
    EXPECT_EQ(text_of(command_word(-1)), "");
    EXPECT_EQ(text_of(command_word(INT16_MIN)), "");
}

TEST(CommandWord, WordZeroIsTheRunningProgram) {
    words_of({});
    EXPECT_EQ(text_of(command_word(0)), std::filesystem::canonical("/proc/self/exe").string());
}

// The probe writes words 0 to 6, its own first word "words" the first of them.
TEST(CommandWord, AWholeProcessSplitsItsTailAlike) {
    const std::string program = "[" + std::filesystem::canonical(probe).string() + "]";
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments{"words"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const testing::RunResult run = testing::run_program(probe, arguments);
        EXPECT_EQ(run.status, 0);
        std::vector<std::string> lines{program, "[words]"};
        for (const std::string& word : c.words) lines.push_back("[" + word + "]");
        EXPECT_EQ(shown(run.output), shown(testing::crlf_lines(lines)));
    }
}

}  // namespace
}  // namespace textio
