// read_line and at_end over arbitrary bytes, capacities and patterns of short reads,
// against a plain statement of the line rules; the lines are written back and must come
// out as each line and CR LF.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "tests/support/line_rules.h"
#include "tests/support/system_memory.h"
#include "textio/text_file.h"

// Reads an input held in memory line by line, writes each line to an output and compares both with
// what the line rules give. The first four bytes choose the capacity, the field width and the
// sizes of the short reads; the rest is the file. io_code is looked at after both closes, so an
// error there counts too.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace textio;
    if (size < 4) return 0;
    const uint16_t capacity = static_cast<uint16_t>(data[0] + (data[1] & 0x3F));  // 0 to 318
    std::vector<uint16_t> limits;
    // Up to seven limits, each from 1 to 128: with data[3] at 100 they begin 101, 10, 47.
    for (int i = 0; i < (data[2] & 7); ++i) limits.push_back(static_cast<uint16_t>(1 + (data[3] + 37 * i) % 128));
    const std::string bytes(reinterpret_cast<const char*>(data + 4), size - 4);
    sys::memory::provide_input(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), limits.data(),
                               limits.size());

    // Shared by all inputs that the process runs, so each starts from 0.
    io_code = 0;
    TextFile input{};
    TextFile output{};
    assign_name(input, literal("in"));
    open_input(input);
    assign_name(output, literal("out"));
    open_output(output);
    std::vector<std::string> lines;
    std::string written;
    do {
        BoundedString line;
        read_line(input, line, capacity);
        lines.emplace_back(reinterpret_cast<const char*>(line.bytes), line.length);
        write_text(output, line, static_cast<int16_t>(data[1] >> 6));
        // Even an empty input is read once. The bound of one line more than there are bytes ends
        // the loop if at_end never turns true.
        end_line(output);
    } while (!at_end(input) && lines.size() <= bytes.size());
    close_file(output);
    close_file(input);

    const std::vector<std::string> expected =
        textio::testing::lines_by_the_rules(bytes, capacity < max_string_length ? capacity : max_string_length);
    if (io_code != 0 || lines != expected) __builtin_trap();
    std::string expected_output;
    // Lines shorter than the width get blanks in front, and longer ones stay whole: "ab" at width
    // 3 becomes " ab".
    for (const std::string& line : expected)
        expected_output += std::string(line.size() < (data[1] >> 6) ? (data[1] >> 6) - line.size() : 0, ' ') + line + "\r\n";
    // The spare byte lets an output that is too long show as a difference.
    std::vector<uint8_t> out(expected_output.size() + 1);
    size_t got = sys::memory::take_output(out.data(), out.size());
    if (std::string(reinterpret_cast<const char*>(out.data()), got) != expected_output) __builtin_trap();
    return 0;
}
