#include "platform/terminal_question.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/text.h"

namespace parlevox {
namespace {

constexpr int kAttempts = 3;

// One line from standard input without its line ending, at most the buffer's
// length (the rest of a longer line is read and dropped); nullopt at end of input.
std::optional<std::string> ReadAnswerLine() {
  char buffer[256];
  if (std::fgets(buffer, sizeof buffer, stdin) == nullptr) return std::nullopt;
  std::string line(buffer);
  if (!line.empty() && line.back() != '\n') {
    int c;
    while ((c = std::fgetc(stdin)) != EOF && c != '\n') {
    }
  }
  return std::string(TrimWhitespace(line));
}

void Write(const char* text) {
  std::fputs(text, stderr);
  std::fflush(stderr);
}

}  // namespace

std::optional<MessageBoxAnswer> AskOnTerminal(MessageBoxButtons buttons) {
  if (::isatty(STDIN_FILENO) != 1) return std::nullopt;
  if (buttons == MessageBoxButtons::kOk) {
    Write("Press Enter to continue. ");
    if (!ReadAnswerLine()) Write("\n");
    return MessageBoxAnswer::kOk;
  }
  const bool yes_is_default = buttons == MessageBoxButtons::kYesNo;
  Write(yes_is_default ? "Yes or No? [Y/n] " : "Yes or No? [y/N] ");
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::optional<std::string> line = ReadAnswerLine();
    if (!line) {
      Write("\n");
      return DefaultAnswer(buttons);
    }
    const std::string answer = AsciiToLower(*line);
    if (answer.empty()) return yes_is_default ? MessageBoxAnswer::kYes : MessageBoxAnswer::kNo;
    if (answer == "y" || answer == "yes") return MessageBoxAnswer::kYes;
    if (answer == "n" || answer == "no") return MessageBoxAnswer::kNo;
    if (attempt + 1 < kAttempts) Write("Please answer y or n: ");
  }
  return DefaultAnswer(buttons);
}

}  // namespace parlevox
