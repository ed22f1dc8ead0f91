// Bytes as the tests hold and show them: bounded strings, C escapes, console lines.
#pragma once

#include <string>
#include <vector>

#include "textio/bounded_string.h"

namespace textio::testing {

// A BoundedString of the first 255 bytes of s, and the bytes of a BoundedString.
BoundedString bounded(const std::string& s);
std::string text_of(const BoundedString& s);

// Bytes shown with C escapes, so that a mismatch of CR, LF or Ctrl-Z can be read.
std::string shown(const std::string& bytes);

// The lines of a console text as the programs write them: each followed by CR LF.
std::string crlf_lines(const std::vector<std::string>& lines);

}  // namespace textio::testing
