// parrestore's own work, without its system calls: the program runs once over a file that
// is held in memory, and the CPU time of that run is printed. Set beside the wall time of
// a real run over the same file, it is the share of the run that the program's own work
// takes; the time that the system counts as user time of a real run also holds the cost
// of entering and leaving the system for each call.
//
//   in_memory_run FILE MARGIN
//
// The system services here are those of system_memory.cpp: a read copies up to 128 bytes
// out of memory, a write copies into a buffer, so the figure is an upper bound.
#include <setjmp.h>
#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/system_memory.h"
#include "textio/program.h"

namespace {

jmp_buf run_ended;

[[noreturn]] void end_run(uint8_t code) { longjmp(run_ended, code + 1); }

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: in_memory_run FILE MARGIN\n");
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "in_memory_run: can't open %s\n", argv[1]);
        return 2;
    }
    const std::vector<uint8_t> input{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};

    const std::string words[] = {"in", "out", argv[2]};
    const uint8_t* pieces[3];
    uint32_t lengths[3];
    for (int i = 0; i < 3; ++i) {
        pieces[i] = reinterpret_cast<const uint8_t*>(words[i].data());
        lengths[i] = static_cast<uint32_t>(words[i].size());
    }
    textio::sys::memory::provide_command_pieces(pieces, lengths, 3);
    textio::sys::memory::provide_input(input.data(), input.size());
    textio::sys::memory::provide_end(end_run);

    const double before = cpu_seconds();
    const int ended = setjmp(run_ended);
    if (ended == 0) {
        textio::start_up();
        main_routine();
        textio::stop(0);
    }
    const double seconds = cpu_seconds() - before;

    std::printf("%.4f s of CPU, exit code %d, %zu reads, %zu writes\n", seconds, ended - 1,
                textio::sys::memory::read_count(), textio::sys::memory::write_count());
    return ended == 1 ? 0 : 1;
}
