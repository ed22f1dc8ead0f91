// The layer's inner loops over files in memory, without system calls.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "tests/support/system_memory.h"
#include "textio/program.h"
#include "textio/text_file.h"

namespace {

using namespace textio;

// Lines run from 40 to 76 letters plus CR LF. Only whole lines are added, so the text can end up
// to 77 bytes past size.
std::string wrapped_text(size_t size) {
    std::string text;
    for (int n = 0; text.size() < size; ++n) text += std::string(static_cast<size_t>(40 + n % 37), static_cast<char>('a' + n % 26)) + "\r\n";
    return text;
}

void ReadLine(benchmark::State& state) {
    const std::string text = wrapped_text(1 << 20);
    TextFile input{};
    for (auto _ : state) {
        // Each pass reads the whole text, so the input is supplied and opened afresh; that cost is
        // part of the measured time.
        sys::memory::provide_input(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        io_code = 0;
        assign_name(input, literal("in"));
        open_input(input);
        BoundedString line;
        do read_line(input, line);
        while (!at_end(input));
        benchmark::DoNotOptimize(line);
    }
    // Takes the real length, as the text may be longer than 1 << 20.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(ReadLine);

void WriteTextAndEndLine(benchmark::State& state) {
    const BoundedString line = literal("a line of text of a length that wrapped text often has, 60 b");
    static uint8_t sink[1 << 16];
    TextFile output{};
    io_code = 0;
    assign_name(output, literal("out"));
    // Opened once, outside the timed loop, so only the line writing is measured.
    open_output(output);
    size_t written = 0;
    for (auto _ : state) {
        write_text(output, line);
        end_line(output);
        written += line.length + 2u;
        // Drains the output held in memory so that it can't grow with the number of passes. At 62
        // bytes a pass, the first drain comes at pass 529, with 32798 bytes counted, which sink
        // can hold.
        if (written > (1 << 15)) written -= sys::memory::take_output(sink, sizeof sink);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (line.length + 2)));
}
BENCHMARK(WriteTextAndEndLine);

void ParseInteger(benchmark::State& state) {
    const BoundedString texts[] = {literal("60"), literal("-2147483647"), literal("$3C"), literal("12x")};
    for (auto _ : state)
        for (const BoundedString& text : texts) benchmark::DoNotOptimize(parse_integer(text));
    // The 4 must match the number of entries in texts.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 4));
}
BENCHMARK(ParseInteger);

void FormatNumber(benchmark::State& state) {
    int32_t value = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(format_number(value, 8));
        value = value * 7 + 1;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(FormatNumber);

}  // namespace

BENCHMARK_MAIN();
