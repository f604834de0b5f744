// Feeds arbitrary argument lists through the parser, the option handlers, the
// mode choice and the log rendering of the command line, and traps when a
// token reaches the rendered text.
//
// Input: arguments separated by NUL bytes. Bytes 1 to 4 stand for settoken
// spellings, so that they turn up inside other arguments as often as alone.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/command_line_text.h"
#include "startup/command_line_parser.h"
#include "startup/run_options.h"

namespace {

constexpr const char* kSpellings[] = {"", "-settoken", "/SetToken=", " -settoken ", "--SETTOKEN"};

bool IsOptionPrefix(char c) { return c == '-' || c == '/'; }

bool IsSpelling(const std::string& argument) {
  std::size_t start = 0;
  while (start < argument.size() && IsOptionPrefix(argument[start])) ++start;
  if (start == 0 || argument.size() - start != 8) return false;
  std::string name = argument.substr(start);
  for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return name == "settoken";
}

// Whether the text may be checked for: long enough to mean something, not a
// piece of the mask, and not shown differently by the quoting.
bool Checkable(const std::string& value) {
  return value.size() >= 3 && value.find_first_of("\"\\ \tX") == std::string::npos;
}

int Holders(const std::vector<std::string>& arguments, const std::string& value) {
  int holders = 0;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i].find(value) != std::string::npos) ++holders;
  }
  return holders;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments{"/usr/bin/ParlevoxSetup"};
  std::string current;
  for (std::size_t i = 0; i < size && arguments.size() < 512; ++i) {
    if (data[i] == 0) {
      arguments.push_back(current);
      current.clear();
    } else if (data[i] < 5) {
      current += kSpellings[data[i]];
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  arguments.push_back(current);

  parlevox::RunOptions options;
  parlevox::CommandLineParser parser;
  parser.SetErrorCallback([](const std::string&) {});
  parlevox::RegisterRunOptions(parser, &options, [](const std::string& name) { return name.empty() ? 1u : 0u; });
  parser.Parse(arguments);
  parser.Dispatch();
  (void)parlevox::MakeSetupParameters(options);
  (void)parlevox::ChooseRunMode(options);

  const std::vector<std::string> shown(arguments.begin() + 1, arguments.end());
  const std::string logged = parlevox::MaskTokenForLog(shown);

  // The parser's token never reaches the log, unless the same text also stands
  // in another argument, which the log shows as it is.
  if (Checkable(options.token) && Holders(arguments, options.token) == 1 &&
      logged.find(options.token) != std::string::npos) {
    __builtin_trap();
  }
  // Nor does the first value after any settoken spelling.
  for (std::size_t i = 1; i + 1 < arguments.size(); ++i) {
    if (!IsSpelling(arguments[i])) continue;
    std::size_t j = i + 1;
    while (j < arguments.size() && arguments[j].empty()) ++j;
    if (j == arguments.size() || IsOptionPrefix(arguments[j][0])) continue;
    const std::string& value = arguments[j];
    if (Checkable(value) && Holders(arguments, value) == 1 && logged.find(value) != std::string::npos) {
      __builtin_trap();
    }
  }
  return 0;
}
