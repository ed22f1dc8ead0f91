// Every scan for line ends that the processor runs, over an arbitrary buffer, range and room, against a plain byte
// loop: where each stops, and the bytes that its copy gives and leaves alone.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <vector>

#include "textio/bounded_string.h"
#include "textio/line_scan.h"

namespace {

using namespace textio;

uint16_t end_by_bytes(const uint8_t* buffer, uint16_t at, uint16_t last) {
    while (at < last && buffer[at] != byte_cr && buffer[at] != byte_ctrl_z) ++at;
    return at;
}

void check(uint16_t (*find_end)(const uint8_t*, uint16_t, uint16_t),
           uint16_t (*copy_to_end)(const uint8_t*, uint16_t, uint16_t, uint8_t*, unsigned), const uint8_t* buffer,
           uint16_t at, uint16_t last, unsigned room) {
    const uint16_t expected = end_by_bytes(buffer, at, last);
    if (find_end(buffer, at, last) != expected) __builtin_trap();
    // The room exactly, so that the sanitizer sees a write past it; new[] gives a place
    // even for no bytes, as the layer always has one.
    const std::unique_ptr<uint8_t[]> to(new uint8_t[room]);
    if (copy_to_end(buffer, at, last, to.get(), room) != expected) __builtin_trap();
    if (memcmp(to.get(), buffer + at, expected - at) != 0) __builtin_trap();
}

}  // namespace

// Two bytes pick the range, one the room beyond what the range needs; the rest fills the
// buffer from its start, the bytes after them repeated, and its slack too.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    std::vector<uint8_t> buffer(buffer_capacity + buffer_slack);
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = data[3 + i % (size - 3)];
    const uint16_t at = static_cast<uint16_t>(data[0] % (buffer_capacity + 1));
    const uint16_t last = static_cast<uint16_t>(at + data[1] % (buffer_capacity + 1 - at));
    const unsigned room = last - at + data[2] % (max_string_length + 1u - (last - at));
    check(line_scan::words::find_end, line_scan::words::copy_to_end, buffer.data(), at, last, room);
#if defined(__SSE2__)
    check(line_scan::sse2::find_end, line_scan::sse2::copy_to_end, buffer.data(), at, last, room);
    static const bool avx2 = line_scan::avx2::usable();
    if (avx2) check(line_scan::avx2::find_end, line_scan::avx2::copy_to_end, buffer.data(), at, last, room);
#endif
    return 0;
}
