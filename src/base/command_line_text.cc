#include "base/command_line_text.h"

#include "base/text.h"

namespace parlevox {
namespace {

constexpr std::string_view kOptionName = "settoken";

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

bool IsOption(std::string_view argument) {
  return !argument.empty() && (argument.front() == '-' || argument.front() == '/');
}

// A token is shown only as XXX, so its quoted form need not be read back:
// quotes and backslashes are dropped so that the mask always finds its end.
std::string QuoteToken(std::string_view token) {
  std::string plain;
  for (char c : token) {
    if (c != '"' && c != '\\') plain += c;
  }
  return "\"" + plain + "\"";
}

}  // namespace

bool IsSetTokenOption(std::string_view argument) {
  return argument.size() == kOptionName.size() + 1 && IsOption(argument) &&
         EqualsIgnoreAsciiCase(argument.substr(1), kOptionName);
}

std::string MaskTokenForLog(std::string_view command_line) {
  const std::string lower = AsciiToLower(command_line);
  const std::string pattern = std::string(kOptionName) + " \"";
  std::string result;
  std::size_t copied = 0;
  for (std::size_t at = lower.find(pattern, 1); at != std::string::npos; at = lower.find(pattern, at + 1)) {
    if (lower[at - 1] != '-' && lower[at - 1] != '/') continue;
    const std::size_t open = at + pattern.size() - 1;
    const std::size_t close = lower.find('"', open + 1);
    if (close == std::string::npos) break;
    if (close == open + 1) continue;
    result.append(command_line.substr(copied, open + 1 - copied));
    result += "XXX";
    copied = close;
    at = close;
  }
  result.append(command_line.substr(copied));
  return result;
}

std::string RenderCommandLine(const std::vector<std::string>& arguments) {
  std::string text;
  bool token_pending = false;
  for (const std::string& argument : arguments) {
    // The parser skips empty arguments; shown between the option and its
    // token they would take the token's place before the mask.
    if (token_pending && argument.empty()) continue;
    if (!text.empty()) text += ' ';
    if (token_pending && !IsOption(argument)) {
      text += QuoteToken(argument);
      token_pending = false;
      continue;
    }
    if (IsOption(argument)) token_pending = IsSetTokenOption(argument);
    if (argument.empty()) {
      text += "\"\"";
    } else if (argument.find_first_of(" \t\"") != std::string::npos) {
      text += Quote(argument);
    } else {
      text += argument;
    }
  }
  return text;
}

}  // namespace parlevox
