// command_word over arbitrary tails, in pieces split at every byte 0xFE of the input,
// against splitting the pieces joined by spaces at every byte from 0 to 32.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "tests/support/system_memory.h"
#include "textio/program.h"

// Cuts the input into command line pieces, asks command_word for each word by number and traps at
// the first one that differs from a plain split of the joined pieces. Numbers just outside the
// range are asked for too, and must give an empty string.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace textio;
    std::vector<const uint8_t*> pieces{data};
    std::vector<uint32_t> lengths{0};
    for (size_t i = 0; i < size; ++i) {
        // The FE byte belongs to no piece: 61 FE 62 gives two pieces of one byte. After 1000
        // pieces, further FE bytes are content of the last.
        if (data[i] == 0xFE && pieces.size() < 1000) {
            pieces.push_back(data + i + 1);
            lengths.push_back(0);
        } else {
            ++lengths.back();
        }
    }
    sys::memory::provide_command_pieces(pieces.data(), lengths.data(), static_cast<uint16_t>(pieces.size()));

    std::string tail;
    for (size_t p = 0; p < pieces.size(); ++p)
        tail += (p > 0 ? " " : "") + std::string(reinterpret_cast<const char*>(pieces[p]), lengths[p]);
    std::vector<std::string> words;
    std::string word;
    // The added space ends a word that runs up to the end of the tail.
    for (char byte : tail + " ") {
        const auto c = static_cast<unsigned char>(byte);
        if (c > 32) {
            word += static_cast<char>(c);
        } else if (!word.empty()) {
            // Longer words are expected cut to the 255 bytes that a length byte can count.
            words.push_back(word.substr(0, 255));
            word.clear();
        }
    }

    for (int n = -2; n <= static_cast<int>(words.size()) + 2; ++n) {
        BoundedString found = command_word(static_cast<int16_t>(n));
        std::string expected = n >= 1 && n <= static_cast<int>(words.size()) ? words[static_cast<size_t>(n - 1)] : "";
        if (n == 0) continue;  // the program's path
        if (std::string(reinterpret_cast<const char*>(found.bytes), found.length) != expected) __builtin_trap();
    }
    return 0;
}
