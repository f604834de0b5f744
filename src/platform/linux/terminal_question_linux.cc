#include "platform/terminal_question.h"

#include <string.h>
#include <termios.h>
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

// Shows the prompt and reads a line typed with the terminal's echo off, which
// is turned back on after it. Echo goes off before the prompt shows, and
// without flushing, so that nothing typed after the prompt appeared is lost.
std::optional<std::string> ReadSecretLine(const std::string& prompt) {
  termios saved{};
  const bool hidden = ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (hidden) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  Write(prompt.c_str());
  char buffer[1024];
  const bool read = std::fgets(buffer, sizeof buffer, stdin) != nullptr;
  if (hidden) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  Write("\n");  // the Enter that was not echoed
  if (!read) return std::nullopt;
  std::string line(buffer);
  ::explicit_bzero(buffer, sizeof buffer);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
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

std::optional<std::pair<std::string, std::string>> AskLoginOnTerminal(const std::string& question,
                                                                      const std::string& user_label,
                                                                      const std::string& password_label,
                                                                      const std::string& offered_user) {
  if (::isatty(STDIN_FILENO) != 1) return std::nullopt;
  Write((question + "\n" + user_label + (offered_user.empty() ? " " : " [" + offered_user + "] ")).c_str());
  std::optional<std::string> user = ReadAnswerLine();
  if (!user) {
    Write("\n");
    return std::nullopt;
  }
  if (user->empty()) *user = offered_user;
  if (user->empty()) return std::nullopt;
  std::optional<std::string> password = ReadSecretLine(password_label + " ");
  if (!password) return std::nullopt;
  return std::make_pair(std::move(*user), std::move(*password));
}

}  // namespace parlevox
