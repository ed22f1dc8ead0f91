// parrestore run as a whole program in scratch folders: console bytes, exit status, the
// output file, and every file left behind.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "parrestore/messages.h"
#include "tests/support/bytes.h"
#include "tests/support/case_tables.h"
#include "tests/support/line_rules.h"
#include "tests/support/random_restores.h"
#include "tests/support/report.h"
#include "tests/support/running.h"
#include "tests/support/scratch.h"
#include "tests/support/small_disk.h"

namespace {

using namespace textio::testing;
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

// How the restorer writes, told independently of it: it reads by the line rules, a line
// keeping 255 bytes, and every line goes out with CR LF, and with a second CR LF when its
// length is at most the margin.
std::string model_output(const std::string& input, int16_t margin) {
    std::string output;
    for (const std::string& line : textio::testing::lines_by_the_rules(input, 255)) {
        output += line + "\r\n";
        if (static_cast<int>(line.size()) <= margin) output += "\r\n";
    }
    return output;
}

// The words shown escaped, for the trace of a case.
std::string traced(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += shown(word) + " ";
    return text;
}

// Runs each case of the table, its words in a folder that holds these files: the run ends
// with this status and console, and leaves these files.
void expect_word_cases(const std::string& table, const Files& before, int status, const std::string& console,
                       const Files& after) {
    for (const TableCase& c : table_cases("parrestore", table, {"words"})) {
        SCOPED_TRACE(c.name + ": " + traced(c.list("words")));
        ScratchDir dir;
        for (const auto& [name, bytes] : before) dir.write(name, bytes);
        RunResult run = run_in(dir, c.list("words"));
        EXPECT_EQ(run.status, status);
        EXPECT_EQ(shown(run.output), shown(console));
        expect_files(dir.entries(), after);
    }
}

TEST(Parrestore, WithoutWordsShowsTheUsage) {
    expect_word_cases("usage", {}, 0, crlf_lines({title, usage, "For internal use of Velmora"}), {});
}

// The margin is looked at before any file: a bad one stops the run with no file
// opened, made or changed, also when the input is missing.
TEST(Parrestore, WithoutAWholeNumberAsThirdWordStopsWithCode3) {
    const Files input{{"in.txt", "text\r\n"}};
    expect_word_cases("bad_margin", input, 3, crlf_lines({title, margin_needed}), input);
}

// Every accepted third word, seen through which lines of a ladder of lengths get an
// empty line after them.
TEST(Parrestore, TakesTheLow16BitsOfTheMarginAsSigned) {
    for (const TableCase& c : table_cases("parrestore", "margins", {"input", "margin", "is"})) {
        SCOPED_TRACE(c.name + ": " + shown(c.one("margin")));
        const std::string input = c.one("input");
        ScratchDir dir;
        Restored result = restore(dir, input, c.one("margin"));
        EXPECT_EQ(result.run.status, 0);
        EXPECT_EQ(shown(result.run.output), shown(done_console));
        EXPECT_EQ(shown(result.output), shown(model_output(input, static_cast<int16_t>(std::stoi(c.one("is"))))));
    }
}

// Runs each case of the table: in.txt holds its input and, where the case has old bytes,
// out.txt holds them before the run.
void expect_restored_cases(const std::string& table) {
    for (const TableCase& c : table_cases("parrestore", table, {"input", "old", "margin", "output"})) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        if (c.has("old")) dir.write("out.txt", c.one("old"));
        Restored result = restore(dir, c.one("input"), c.one("margin"));
        EXPECT_EQ(result.run.status, 0);
        EXPECT_EQ(shown(result.run.output), shown(done_console));
        EXPECT_EQ(shown(result.output), shown(c.one("output")));
    }
}

TEST(Parrestore, CopiesLinesAndBreaksAfterShortOnes) { expect_restored_cases("lines"); }

TEST(Parrestore, ReplacesAnExistingOutputFile) { expect_restored_cases("existing_output"); }

TEST(Parrestore, WordsAfterTheThirdAreIgnored) {
    expect_word_cases("further_words", {{"in.txt", "abc\r\nabcd\r\n"}}, 0, done_console,
                      {{"in.txt", "abc\r\nabcd\r\n"}, {"out.txt", "abc\r\n\r\nabcd\r\n"}});
}

// Runs each case of the table, a name that cannot be used, in a folder that holds a
// folder, the file that the name cut to 79 bytes would reach and in.txt, made ready
// further by set_up: the words name it, and the run stops with this status and message,
// the name coming back as typed, the whole of it, and no file made or changed.
void expect_refused_names(const std::string& table, const std::function<void(const ScratchDir&)>& set_up,
                          const std::function<std::vector<std::string>(const std::string& name)>& words,
                          int status, const std::string& message) {
    for (const TableCase& c : table_cases("parrestore", table, {"name"})) {
        const std::string name = c.one("name");
        SCOPED_TRACE(c.name + ": " + shown(name));
        ScratchDir dir;
        std::filesystem::create_directory(dir / "folder");
        dir.write(std::string(79, 'n'), "the cut name\r\n");
        dir.write("in.txt", "text\r\n");
        set_up(dir);
        const Files before = dir.entries();
        RunResult run = run_in(dir, words(name));
        EXPECT_EQ(run.status, status);
        EXPECT_EQ(shown(run.output), shown(crlf_lines({title, message + name})));
        expect_files(dir.entries(), before);
    }
}

// The output file is not touched.
TEST(Parrestore, AnInputThatCannotBeOpenedStopsWithCode1) {
    expect_refused_names(
        "unopenable", [](const ScratchDir& dir) { dir.write("out.txt", "keep me\r\n"); },
        [](const std::string& name) { return std::vector<std::string>{name, "out.txt", "60"}; }, 1, "can't open ");
}

// The input is not touched either.
TEST(Parrestore, AnOutputThatCannotBeCreatedStopsWithCode2) {
    expect_refused_names(
        "uncreatable",
        [](const ScratchDir& dir) {
            dir.write("readonly.txt", "read only\r\n");
            ASSERT_EQ(chmod((dir / "readonly.txt").c_str(), 0444), 0);
        },
        [](const std::string& name) { return std::vector<std::string>{"in.txt", name, "60"}; }, 2, "can't write ");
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
    for (const TableCase& c : table_cases("parrestore", "never_empties", {"input", "output"})) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        dir.write("in.txt", text);
        std::filesystem::create_symlink("in.txt", dir / "link.txt");
        std::filesystem::create_hard_link(dir / "in.txt", dir / "hard.txt");
        const std::string output = in_place(c.one("output"), dir.path());
        RunResult run = run_in(dir, {c.one("input"), output, "60"});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(shown(run.output), shown(crlf_lines({title, "can't write " + output})));
        expect_files(dir.entries(), {{"in.txt", text}, {"hard.txt", text}, {"link.txt", "<link>"}});
    }
}

// A character device that takes nothing: the title, then the report 101.
TEST(Parrestore, AFullDeviceGivesCode101) {
    ScratchDir dir;
    dir.write("in.txt", "a\r\n");
    expect_report(run_in(dir, {"in.txt", "/dev/full", "60"}), 101, title + "\r\n");
    expect_files(dir.entries(), {{"in.txt", "a\r\n"}});
}

// A small file system that fills while the output is written: the output holds the
// 128-byte blocks that went out before the failure, and the run ends with the report.
TEST(Parrestore, AFullDiskGivesCode101) {
    std::string input;
    for (int n = 0; n < 600; ++n)
        input += std::string(n % 5 == 4 ? 30 : 70, static_cast<char>('a' + n % 26)) + "\r\n";
    SmallDiskRun full = run_on_a_small_disk(parrestore, input, {"out.txt", "60"});
    SKIP_UNLESS_SMALL_DISK(full);
    expect_report(full.run, 101, title + "\r\n");
    ASSERT_EQ(full.files.size(), 1u);
    expect_cut_in_blocks(full.files["out.txt"], model_output(input, 60));
}

// Random inputs rich in line ends, Ctrl-Z and long lines, with random margins in every
// accepted form, against the line rules told independently above.
TEST(Parrestore, AgreesWithTheLineRulesOnRandomInputs) {
    ScratchDir dir;
    int round = 0;
    for (const RandomRestore& r : random_restores(300)) {
        const std::string& input = r.input;
        const std::string& word = r.word;
        const int16_t margin = r.margin;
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
        ++round;
    }
    EXPECT_EQ(dir.entries().size(), 2u);
}

}  // namespace
