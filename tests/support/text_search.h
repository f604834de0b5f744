// Reading a program's output or log in a test: how often a text occurs, and
// its lines.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace parlevox::testing {

// How often part occurs in text, overlapping occurrences included.
std::size_t CountOf(const std::string& text, const std::string& part);

// The lines of text without their "\n" or "\r\n"; a last line without an end
// is a line too.
std::vector<std::string> SplitLines(const std::string& text);

}  // namespace parlevox::testing
