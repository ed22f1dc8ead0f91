/*
 * Turns strings into BoundedString values and back, and renders raw bytes as printable text for
 * comparisons and failure messages.
 */
#include "tests/support/bytes.h"

#include <cstdio>

namespace textio::testing {

BoundedString bounded(const std::string& s) {
    BoundedString result;
    // The size is clamped before the cast, since a uint8_t would wrap: 300 would become 44.
    result.length = static_cast<uint8_t>(s.size() < max_string_length ? s.size() : max_string_length);
    for (size_t i = 0; i < result.length; ++i) result.bytes[i] = static_cast<uint8_t>(s[i]);
    return result;
}

std::string text_of(const BoundedString& s) {
    return std::string(reinterpret_cast<const char*>(s.bytes), s.length);
}

std::string shown(const std::string& bytes) {
    std::string text = "\"";
    for (char byte : bytes) {
        // A plain char may be signed; without this, byte 0xe9 would widen to a negative int and
        // print as \xffffffe9.
        auto c = static_cast<unsigned char>(byte);
        if (c == '\r') text += "\\r";
        else if (c == '\n') text += "\\n";
        else if (c == '\\') text += "\\\\";
        else if (c == '"') text += "\\\"";
        else if (c >= 32 && c < 127) text += static_cast<char>(c);
        else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            text += hex;
        }
    }
    return text + "\"";
}

std::string crlf_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

}  // namespace textio::testing
