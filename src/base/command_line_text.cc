#include "base/command_line_text.h"

#include <algorithm>

#include "base/text.h"

namespace parlevox {
namespace {

constexpr std::string_view kOptionName = "settoken";
constexpr std::string_view kMask = "XXX";

// Quotes the way the Windows argument splitter reads it back: backslashes
// before a quote are doubled, inner quotes escaped.
std::string Quote(std::string_view argument) {
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      quoted.append(backslashes * 2 + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');
  quoted += '"';
  return quoted;
}

bool IsOptionPrefix(char c) { return c == '-' || c == '/'; }

bool IsOption(std::string_view argument) { return !argument.empty() && IsOptionPrefix(argument.front()); }

// "-settoken", "/SETTOKEN", "--settoken", "-/settoken": any run of option
// characters, then the name. The parser reads only one of them, but a token
// given in another spelling is still a token to whoever typed it.
bool IsSetTokenSpelling(std::string_view argument) {
  std::size_t start = 0;
  while (start < argument.size() && IsOptionPrefix(argument[start])) ++start;
  return start > 0 && EqualsIgnoreAsciiCase(argument.substr(start), kOptionName);
}

bool IsValueSeparator(char c) { return c == '=' || c == ':' || c == ' ' || c == '\t'; }

// The argument with the text after every inner "<-|/>settoken<separator>"
// replaced by XXX (up to the argument's end).
std::string MaskInsideArgument(std::string_view argument) {
  const std::string lower = AsciiToLower(argument);
  for (std::size_t at = lower.find(kOptionName, 1); at != std::string::npos; at = lower.find(kOptionName, at + 1)) {
    if (!IsOptionPrefix(lower[at - 1])) continue;
    std::size_t value = at + kOptionName.size();
    if (value >= lower.size() || !IsValueSeparator(lower[value])) continue;
    while (value < lower.size() && IsValueSeparator(lower[value])) ++value;
    if (value == lower.size()) continue;
    return std::string(argument.substr(0, value)) + std::string(kMask);
  }
  return std::string(argument);
}

std::string Shown(std::string_view argument, bool user_text) {
  if (user_text || argument.empty() || argument.find_first_of(" \t\"") != std::string_view::npos) {
    return Quote(argument);
  }
  return std::string(argument);
}

void AppendPiece(std::string_view piece, std::string* text) {
  if (!text->empty()) *text += ' ';
  *text += piece;
}

}  // namespace

std::string MaskTokenForLog(const std::vector<std::string>& arguments, std::span<const std::size_t> user_texts) {
  std::string text;
  bool token_pending = false;
  // The parser skips empty arguments, so the token is the first non-empty
  // value after the option; empty ones before it are shown only when no
  // token follows.
  std::size_t skipped_empty = 0;
  const auto show_skipped = [&] {
    for (; skipped_empty > 0; --skipped_empty) AppendPiece("\"\"", &text);
  };
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (token_pending && argument.empty()) {
      ++skipped_empty;
      continue;
    }
    if (token_pending && !IsOption(argument)) {
      AppendPiece("\"" + std::string(kMask) + "\"", &text);
      token_pending = false;
      skipped_empty = 0;
      continue;
    }
    show_skipped();
    token_pending = IsSetTokenSpelling(argument);
    const bool user_text = std::find(user_texts.begin(), user_texts.end(), i) != user_texts.end();
    AppendPiece(Shown(MaskInsideArgument(argument), user_text), &text);
  }
  show_skipped();
  return text;
}

}  // namespace parlevox
