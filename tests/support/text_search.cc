/*
 * Counts matches and splits lines by scanning forward with std::string::find.
 */
#include "support/text_search.h"

namespace parlevox::testing {

std::size_t CountOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  // Moving on by one character finds overlaps: "aa" occurs twice in "aaa".
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    // Steps over the line feed, so "a\n" gives one line, not a second empty one.
    start = end + 1;
  }
  return lines;
}

}  // namespace parlevox::testing
