// Feeds arbitrary argument lists (NUL-separated) through the parser, the
// option handlers, the mode choice and the log rendering of the command line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/command_line_text.h"
#include "startup/command_line_parser.h"
#include "startup/run_options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments{"/usr/bin/ParlevoxSetup"};
  std::string current;
  for (std::size_t i = 0; i < size && arguments.size() < 512; ++i) {
    if (data[i] == 0) {
      arguments.push_back(current);
      current.clear();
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

  // The token must never reach the log text, unless the same text also stands
  // in another argument, which the log shows as it is.
  const std::string& token = options.token;
  // (A token with blanks could also be formed across argument boundaries.)
  if (token.size() < 3 || token.find_first_of("\"\\ \t") != std::string::npos) return 0;
  int holders = 0;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i].find(token) != std::string::npos) ++holders;
  }
  const std::vector<std::string> shown(arguments.begin() + 1, arguments.end());
  const std::string logged = parlevox::MaskTokenForLog(parlevox::RenderCommandLine(shown));
  if (holders == 1 && logged.find(token) != std::string::npos) {
    __builtin_trap();
  }
  return 0;
}
