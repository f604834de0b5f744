/*
 * Parses a line-based record in which "run" opens a run, each "arg " line adds one argument and
 * "end" closes it. ReadStandinRecord demands a finished record, while WaitForStandinRuns reads the
 * file again and again as it grows and tolerates a last run still open. Both return the runs in
 * file order.
 */
#include "support/standin_record.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace parlevox::testing {
namespace {

// Escapes keep an argument with line breaks on one record line: the four characters a, backslash,
// n, b become a, newline, b.
std::string Unescape(const std::string& text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      plain += text[i];
      continue;
    }
    // Steps onto the character after the backslash, which the loop's own increment then passes.
    if (++i == text.size()) throw std::runtime_error("record: dangling escape");
    switch (text[i]) {
      case '\\':
        plain += '\\';
        break;
      case 'n':
        plain += '\n';
        break;
      case 'r':
        plain += '\r';
        break;
      default:
        throw std::runtime_error("record: unknown escape");
    }
  }
  return plain;
}

std::vector<std::vector<std::string>> ParseRecord(const std::string& content, bool allow_unfinished) {
  std::vector<std::vector<std::string>> runs;
  std::istringstream lines(content);
  std::string line;
  bool in_run = false;
  while (std::getline(lines, line)) {
    if (line == "run" && !in_run) {
      runs.emplace_back();
      in_run = true;
    } else if (line == "end" && in_run) {
      in_run = false;
    } else if (line.rfind("arg ", 0) == 0 && in_run) {
      // Only the 4-character prefix is removed, so "arg " with nothing after it records an empty
      // argument.
      runs.back().push_back(Unescape(line.substr(4)));
    } else {
      throw std::runtime_error("record: unexpected line [" + line + "]");
    }
  }
  if (in_run) {
    if (!allow_unfinished) throw std::runtime_error("record: unfinished run");
    // Only the last run can be open, since a "run" line inside another run is rejected above.
    runs.pop_back();
  }
  return runs;
}

std::string ReadAll(const std::string& path) {
  // A file that cannot be opened yields empty content and therefore no runs.
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

}  // namespace

std::vector<std::vector<std::string>> ReadStandinRecord(const std::string& path) {
  return ParseRecord(ReadAll(path), false);
}

std::vector<std::vector<std::string>> WaitForStandinRuns(const std::string& path, std::size_t runs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (;;) {
    // A run still being written is not counted yet.
    const std::string content = ReadAll(path);
    // Content that stops mid-line, such as "ar", would make ParseRecord throw, so this round
    // counts as having found nothing.
    const bool complete = content.empty() || content.back() == '\n';
    std::vector<std::vector<std::string>> found = complete ? ParseRecord(content, true) : decltype(found)();
    // At the deadline the result may hold fewer runs than asked for; nothing is thrown, so callers
    // must check the count.
    if (found.size() >= runs || std::chrono::steady_clock::now() >= deadline) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace parlevox::testing
