// Each scan for line ends called by name, so that every scan that the machine can run is
// tested on it: the word scan, which only the builds without SSE2 use, on every host, and
// the AVX2 one wherever the processor has it, whichever the layer takes; each is held
// against a plain byte loop.
#include "textio/line_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/bytes.h"
#include "textio/bounded_string.h"

namespace textio {
namespace {

using testing::shown;

struct Scan {
    const char* name;
    uint16_t (*find_end)(const uint8_t*, uint16_t, uint16_t);
    uint16_t (*copy_to_end)(const uint8_t*, uint16_t, uint16_t, uint8_t*, unsigned);
};

std::vector<Scan> runnable_scans() {
    std::vector<Scan> scans = {{"words", line_scan::words::find_end, line_scan::words::copy_to_end}};
#if defined(__SSE2__)
    scans.push_back({"sse2", line_scan::sse2::find_end, line_scan::sse2::copy_to_end});
    if (line_scan::avx2::usable()) scans.push_back({"avx2", line_scan::avx2::find_end, line_scan::avx2::copy_to_end});
#endif
    return scans;
}

const std::vector<Scan> scans = runnable_scans();

#if defined(__SSE2__)
// Where the processor has AVX2 the scans above include it, so that no host runs a scan
// that its tests left out.
TEST(LineScan, TestsTheWideScanWhereTheProcessorHasIt) {
    __builtin_cpu_init();
    EXPECT_EQ(scans.size(), __builtin_cpu_supports("avx2") ? 3u : 2u);
}
#endif

// A buffer as the layer's are: buffer_capacity bytes and the slack behind them, on the
// heap so that the sanitizers see a look past its end. The slack holds line ends, which
// no scan may take for the range's.
using Buffer = std::vector<uint8_t>;

Buffer filled(uint8_t byte) {
    Buffer buffer(buffer_capacity + buffer_slack, byte_cr);
    std::fill(buffer.begin(), buffer.begin() + buffer_capacity, byte);
    return buffer;
}

uint16_t end_by_bytes(const Buffer& buffer, uint16_t at, uint16_t last) {
    while (at < last && buffer[at] != byte_cr && buffer[at] != byte_ctrl_z) ++at;
    return at;
}

std::string bytes_of(const Buffer& buffer, unsigned from, unsigned to) {
    return std::string(reinterpret_cast<const char*>(buffer.data()) + from, to - from);
}

// Checks find_end and copy_to_end of the scan over buffer[at, last), the copy with the
// least room that it may be given and with the room of a whole line; false on the first
// mismatch, which it reports.
bool scans_as_bytes_do(const Scan& scan, const Buffer& buffer, uint16_t at, uint16_t last) {
    const uint16_t expected = end_by_bytes(buffer, at, last);
    const auto report = [&](const char* what, unsigned got) {
        ADD_FAILURE() << scan.name << " " << what << " from " << at << " to " << last << " gave " << got
                      << ", not " << expected << ", over " << shown(bytes_of(buffer, at, last));
        return false;
    };
    const uint16_t found = scan.find_end(buffer.data(), at, last);
    if (found != expected) return report("find_end", found);
    for (const unsigned room : {static_cast<unsigned>(last - at), unsigned{max_string_length}}) {
        // Room bytes and a guard behind them that no copy may touch.
        constexpr unsigned guard = 16;
        Buffer to(room + guard, 0xA5);
        const uint16_t copied = scan.copy_to_end(buffer.data(), at, last, to.data(), room);
        if (copied != expected) return report("copy_to_end", copied);
        if (bytes_of(to, 0, expected - at) != bytes_of(buffer, at, expected))
            return report("copy_to_end's bytes", copied);
        if (bytes_of(to, room, room + guard) != std::string(guard, '\xA5'))
            return report("copy_to_end past its room", copied);
    }
    return true;
}

struct Case {
    const char* name;
    Buffer buffer;
    uint16_t at;
    uint16_t last;
    uint16_t end;
};

Buffer with(Buffer buffer, std::initializer_list<std::pair<unsigned, uint8_t>> bytes) {
    for (const auto& [at, byte] : bytes) buffer[at] = byte;
    return buffer;
}

TEST(LineScan, StopsAtTheFirstLineEnd) {
    const Case cases[] = {
        // No line end, or none inside the range.
        {"empty range at the start", with(filled(byte_cr), {}), 0, 0, 0},
        {"empty range in the middle", filled(byte_cr), 61, 61, 61},
        {"empty range at the end", filled(byte_cr), buffer_capacity, buffer_capacity, buffer_capacity},
        {"no line end", filled('a'), 0, buffer_capacity, buffer_capacity},
        {"LF and NUL are no line ends", with(filled(0), {{5, byte_lf}}), 0, buffer_capacity, buffer_capacity},
        {"CR just past last", with(filled('a'), {{40, byte_cr}}), 3, 40, 40},
        {"Ctrl-Z before at", with(filled('a'), {{2, byte_ctrl_z}}), 3, 100, 100},
        // The first of several.
        {"CR as the first byte", with(filled('a'), {{0, byte_cr}, {1, byte_ctrl_z}}), 0, buffer_capacity, 0},
        {"Ctrl-Z before CR", with(filled('a'), {{9, byte_ctrl_z}, {10, byte_cr}}), 0, buffer_capacity, 9},
        {"CR LF", with(filled('a'), {{17, byte_cr}, {18, byte_lf}}), 1, buffer_capacity, 17},
        {"Ctrl-Z in the last byte", with(filled('a'), {{127, byte_ctrl_z}}), 0, buffer_capacity, 127},
        {"CR in the last byte, from it", with(filled('a'), {{127, byte_cr}}), 127, buffer_capacity, 127},
        // Bytes that differ from a line end in one bit or by one.
        {"CR among its neighbours", with(filled(0x0C), {{20, 0x0E}, {21, 0x8D}, {22, byte_cr}, {23, 0x0E}}), 0, 64, 22},
        {"Ctrl-Z among its neighbours", with(filled(0x19), {{30, 0x1B}, {31, 0x9A}, {32, byte_ctrl_z}, {33, 0x1B}}), 0, 64,
         32},
    };
    for (const Scan& scan : scans)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(scan.name) + ": " + c.name);
            EXPECT_EQ(scan.find_end(c.buffer.data(), c.at, c.last), c.end);
            scans_as_bytes_do(scan, c.buffer, c.at, c.last);
        }
}

// A CR or a Ctrl-Z at every place from every start, so at every place of a word and of
// 16 bytes, on both sides of their bounds and the buffer's end; the range ends before the
// line end, at it, just after it or at the buffer's end.
TEST(LineScan, FindsALineEndAtEveryPlace) {
    for (const Scan& scan : scans)
        for (const uint8_t line_end : {byte_cr, byte_ctrl_z})
            for (unsigned at = 0; at <= buffer_capacity; ++at)
                for (unsigned place = at; place < buffer_capacity; ++place) {
                    const Buffer buffer = with(filled('a'), {{place, line_end}});
                    for (const unsigned last : {at, (at + place) / 2, place, place + 1, unsigned{buffer_capacity}})
                        if (!scans_as_bytes_do(scan, buffer, static_cast<uint16_t>(at), static_cast<uint16_t>(last)))
                            return;
                }
}

// Around each line end the bytes that a word's compares could take for one: its
// neighbours 0x0C/0x0E and 0x19/0x1B, which a borrow turns into a match, and the high
// bytes, which differ from one in the top bit alone.
TEST(LineScan, TellsLineEndsFromTheBytesAroundThem) {
    std::vector<std::pair<std::string, Buffer>> grounds;
    for (const int byte : {0x00, 0x0C, 0x0E, 0x19, 0x1B, 0x8D, 0x9A, 0x80, 0xFF})
        grounds.emplace_back("all " + shown(std::string(1, static_cast<char>(byte))), filled(static_cast<uint8_t>(byte)));
    Buffer high = filled(0);
    for (unsigned i = 0; i < buffer_capacity; ++i) high[i] = static_cast<uint8_t>(0x80 + i);
    grounds.emplace_back("0x80 to 0xFF", high);
    Buffer near = filled(0);
    for (unsigned i = 0; i < buffer_capacity; ++i) near[i] = std::array<uint8_t, 5>{0x0C, 0x0E, 0x19, 0x1B, 0x8D}[i % 5];
    grounds.emplace_back("neighbours in turn", near);

    for (const Scan& scan : scans)
        for (const auto& [name, ground] : grounds) {
            SCOPED_TRACE(std::string(scan.name) + ": " + name);
            for (unsigned at = 0; at <= buffer_capacity; ++at)
                if (!scans_as_bytes_do(scan, ground, static_cast<uint16_t>(at), buffer_capacity)) return;
            for (const uint8_t line_end : {byte_cr, byte_ctrl_z})
                for (unsigned place = 0; place < buffer_capacity; ++place)
                    for (const unsigned at : {0u, place / 2, place}) {
                        // The line end alone, and followed by the other one.
                        Buffer buffer = with(ground, {{place, line_end}});
                        if (!scans_as_bytes_do(scan, buffer, static_cast<uint16_t>(at), buffer_capacity)) return;
                        if (place + 1 < buffer_capacity) buffer[place + 1] = static_cast<uint8_t>(line_end ^ byte_cr ^ byte_ctrl_z);
                        if (!scans_as_bytes_do(scan, buffer, static_cast<uint16_t>(at), buffer_capacity)) return;
                    }
        }
}

}  // namespace
}  // namespace textio
