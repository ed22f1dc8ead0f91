// Both programs over inputs of several GiB streamed through FIFOs: the output is checked
// while it streams, and the peak memory must be what it is for a small input. The peak
// of a run varies by some pages with what the system maps ahead, so a small margin is
// allowed: memory that grew with the input would be many MiB over it.
// SOAK_GIB sets the size (default 2).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/running.h"
#include "tests/support/scratch.h"

namespace {

using textio::testing::ScratchDir;

constexpr long peak_margin_kib = 256;

uint64_t soak_bytes() {
    const char* gib = std::getenv("SOAK_GIB");
    return static_cast<uint64_t>(gib != nullptr ? std::atof(gib) * 1073741824.0 : 2.0 * 1073741824.0);
}

// The peak memory of a running process, from the kernel's high-water mark of its image.
long peak_kib_of(pid_t pid) {
    std::string status = textio::testing::read_file("/proc/" + std::to_string(pid) + "/status");
    size_t at = status.find("VmHWM:");
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 6);
}

// Writes unit to the FIFO again and again, repeats times; then notes the reader's peak
// memory, before the end of its input lets it finish, and closes the FIFO.
std::thread feed(const std::string& fifo, const std::string& unit, uint64_t repeats, pid_t reader,
                 std::atomic<long>& peak_kib) {
    return std::thread([fifo, unit, repeats, reader, &peak_kib] {
        int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return;
        std::string chunk;
        uint64_t per_chunk = std::max<uint64_t>(1, (1 << 16) / unit.size());
        for (uint64_t i = 0; i < per_chunk; ++i) chunk += unit;
        for (uint64_t done = 0; done < repeats;) {
            uint64_t now = std::min(per_chunk, repeats - done);
            const char* at = chunk.data();
            size_t left = static_cast<size_t>(now * unit.size());
            while (left > 0) {
                ssize_t n = write(fd, at, left);
                if (n <= 0) {
                    close(fd);
                    return;
                }
                at += n;
                left -= static_cast<size_t>(n);
            }
            done += now;
        }
        peak_kib = peak_kib_of(reader);
        close(fd);
    });
}

// Reads the FIFO to its end, comparing it with unit repeated; counts what matched.
std::thread drain(const std::string& fifo, const std::string& unit, std::atomic<uint64_t>& matched,
                  std::atomic<bool>& differs) {
    return std::thread([fifo, unit, &matched, &differs] {
        int fd = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        std::vector<char> buffer(1 << 16);
        // The unit repeated far enough that any read compares against one stretch of it.
        std::string pattern;
        while (pattern.size() < buffer.size() + unit.size()) pattern += unit;
        uint64_t at = 0;
        ssize_t n;
        while ((n = read(fd, buffer.data(), buffer.size())) > 0) {
            if (std::memcmp(buffer.data(), pattern.data() + at % unit.size(), static_cast<size_t>(n)) != 0)
                differs = true;
            at += static_cast<uint64_t>(n);
        }
        matched = at;
        close(fd);
    });
}

// A run in the folder, its console to the null device.
textio::testing::RunOptions quiet_in(const std::string& folder) {
    textio::testing::RunOptions options = textio::testing::in_folder(folder);
    options.output_file = "/dev/null";
    return options;
}

struct Measured {
    int status;
    long peak_kib;
};

// The restorer's output for one unit of input at margin 60.
const std::string restore_unit_in = std::string(70, 'w') + "\r\n" + std::string(40, 's') + "\r\n\r\n" +
                                    std::string(300, 'l') + "\r\n" + std::string(60, 'm') + "\r";
const std::string restore_unit_out = std::string(70, 'w') + "\r\n" + std::string(40, 's') + "\r\n\r\n" +
                                     "\r\n\r\n" + std::string(255, 'l') + "\r\n" + std::string(60, 'm') +
                                     "\r\n\r\n";

Measured restore(uint64_t repeats, bool& output_right) {
    ScratchDir dir;
    mkfifo((dir / "in").c_str(), 0600);
    mkfifo((dir / "out").c_str(), 0600);
    std::atomic<uint64_t> matched{0};
    std::atomic<bool> differs{false};
    std::atomic<long> peak_kib{-1};
    textio::testing::RunningProgram running(PARRESTORE_PATH, {"in", "out", "60"}, quiet_in(dir.path()));
    std::thread feeder = feed(dir / "in", restore_unit_in, repeats, running.pid(), peak_kib);
    std::thread drainer = drain(dir / "out", restore_unit_out, matched, differs);
    int status = running.finish().status;
    feeder.join();
    drainer.join();
    output_right = !differs && matched == repeats * restore_unit_out.size();
    return Measured{status, peak_kib};
}

TEST(Soak, ParrestoreStreamsSeveralGiBInFlatMemory) {
    SKIP_WHERE_EMULATED("the peak memory in /proc/PID/status is the emulator's, not the program's");
    bool small_right = false;
    bool big_right = false;
    Measured small = restore(1000, small_right);
    const uint64_t repeats = soak_bytes() / restore_unit_in.size();
    Measured big = restore(repeats, big_right);
    EXPECT_EQ(small.status, 0);
    EXPECT_EQ(big.status, 0);
    EXPECT_TRUE(small_right);
    EXPECT_TRUE(big_right);
    std::printf("peak memory: %ld KiB for a small input, %ld KiB for %.1f GiB\n", small.peak_kib,
                big.peak_kib, static_cast<double>(soak_bytes()) / 1073741824.0);
    EXPECT_LE(big.peak_kib, small.peak_kib + peak_margin_kib) << "peak memory grew with the input";
}

// Paragraphs of one line of a MiB, cut to 255 bytes, then many empty lines that reach no
// file: several GiB in, a few MiB out.
TEST(Soak, ParsplitStreamsSeveralGiBInFlatMemory) {
    SKIP_WHERE_EMULATED("the peak memory in /proc/PID/status is the emulator's, not the program's");
    const std::string unit = std::string(1 << 20, 'p') + "\r\n" + std::string(2000, '\r');
    const std::string file = std::string(255, 'p') + "\r\n\r\n";
    auto split = [&](uint64_t repeats, int& files_right) {
        ScratchDir dir;
        mkfifo((dir / "in").c_str(), 0600);
        std::atomic<long> peak_kib{-1};
        textio::testing::RunningProgram running(PARSPLIT_PATH, {"in"}, quiet_in(dir.path()));
        std::thread feeder = feed(dir / "in", unit, repeats, running.pid(), peak_kib);
        int status = running.finish().status;
        feeder.join();
        files_right = 0;
        for (const auto& [name, bytes] : dir.entries()) files_right += bytes == file ? 1 : 0;
        // The empty lines after the last paragraph make one more file, of two empty lines.
        char last[32];
        std::snprintf(last, sizeof last, "%08llu.txt", static_cast<unsigned long long>(repeats + 1));
        EXPECT_EQ(textio::testing::read_file(dir / last), "\r\n\r\n");
        EXPECT_EQ(dir.entries().size(), repeats + 2);
        return Measured{status, peak_kib};
    };
    int small_files = 0;
    int big_files = 0;
    Measured small = split(2, small_files);
    const uint64_t repeats = soak_bytes() / unit.size();
    Measured big = split(repeats, big_files);
    EXPECT_EQ(small.status, 0);
    EXPECT_EQ(big.status, 0);
    EXPECT_EQ(small_files, 2);
    EXPECT_EQ(static_cast<uint64_t>(big_files), repeats);
    std::printf("peak memory: %ld KiB for a small input, %ld KiB for %.1f GiB\n", small.peak_kib,
                big.peak_kib, static_cast<double>(soak_bytes()) / 1073741824.0);
    EXPECT_LE(big.peak_kib, small.peak_kib + peak_margin_kib) << "peak memory grew with the input";
}

}  // namespace
