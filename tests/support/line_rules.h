// The layer's line rules told independently of it, for the tests that check what the
// layer reads against them (the line reader's fuzz target, parrestore's black-box tests).
// Header only, so that the fuzz targets take it without the test aids.
#pragma once

#include <stddef.h>

#include <algorithm>
#include <string>
#include <vector>

namespace textio::testing {

// The lines read from these bytes: a line ends at CR, which takes one LF after it along;
// the input ends at the first Ctrl-Z or at the end of the data; a line keeps capacity
// bytes and the rest of it is skipped; the reading loop reads at least once and stops
// when the input has ended.
inline std::vector<std::string> lines_by_the_rules(const std::string& data, size_t capacity) {
    const std::string text = data.substr(0, data.find('\x1a'));
    std::vector<std::string> lines;
    size_t at = 0;
    do {
        size_t cr = text.find('\r', at);
        size_t end = cr == std::string::npos ? text.size() : cr;
        lines.push_back(text.substr(at, std::min(end - at, capacity)));
        at = end;
        if (cr != std::string::npos) {
            at = cr + 1;
            if (at < text.size() && text[at] == '\n') ++at;
        }
    } while (at < text.size());
    return lines;
}

}  // namespace textio::testing
