/*
 * Finds one word of the command line by scanning the system layer's pieces from the first on each
 * call, counting word starts and collecting bytes only for the word asked for.
 */
#include "textio/command_line.h"

#include "textio/system.h"

namespace textio {

namespace {

bool is_separator(uint8_t byte) { return byte <= 32; }

void append_byte(BoundedString& s, uint8_t byte) {
    // At 255 further bytes are dropped; one more would be written past the array and wrap the
    // 8-bit length to 0.
    if (s.length < max_string_length) s.bytes[s.length++] = byte;
}

BoundedString program_path_word() {
    BoundedString word;
    sys::Bytes path = sys::program_path();
    for (uint32_t i = 0; i < path.length && path.data[i] != 0; ++i) append_byte(word, path.data[i]);
    return word;
}

}  // namespace

BoundedString command_word(int16_t n) {
    BoundedString word;
    if (n < 0) return word;
    if (n == 0) return program_path_word();
    int16_t count = 0;
    bool in_word = false;
    uint16_t pieces = sys::command_piece_count();
    for (uint16_t p = 0; p < pieces; ++p) {
        sys::Bytes piece = sys::command_piece(p);
        for (uint32_t i = 0; i < piece.length; ++i) {
            uint8_t byte = piece.data[i];
            if (is_separator(byte)) {
                if (in_word && count == n) return word;
                in_word = false;
                continue;
            }
            if (!in_word) {
                in_word = true;
                // Counted at a word's first byte: pieces "a b" and "c" give b count 2 and c count
                // 3.
                ++count;
            }
            if (count == n) append_byte(word, byte);
        }
        // The pieces are joined by a space, which ends a word.
        if (in_word && count == n) return word;
        in_word = false;
    }
    return word;
}

}  // namespace textio
