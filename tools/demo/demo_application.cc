/*
 * Turns the command line into options, stores a successful sign-in in config.xml and reports the
 * resulting state. RunApplication reads that state back from the file after any sign-in attempt,
 * so an earlier sign-in still counts on a start without a token or with a refused one. The report
 * goes to the log and standard output before the window opens, since the window blocks until it is
 * closed.
 */
#include "demo/demo_application.h"

#include <cstdio>

#include "base/file_util.h"
#include "demo/demo_paths.h"
#include "demo/demo_window.h"
#include "handoff/token_protection.h"
#include "system/folders.h"

namespace parlevox::demo {
namespace {

constexpr char kSignedInMark[] = "signed_in=\"true\"";

struct ApplicationOptions {
  std::string token;
  bool has_token = false;
  bool exit = false;
  bool after_setup = false;
  bool authorize = false;
};

ApplicationOptions ParseOptions(const std::vector<std::string>& arguments) {
  ApplicationOptions options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // Taking the next argument as the value also skips it, so {"-settoken", "-exit"} gives the
    // token "-exit" and leaves exit false.
    if (arguments[i] == "-settoken" && i + 1 < arguments.size()) {
      options.token = arguments[++i];
      options.has_token = true;
    } else if (arguments[i] == "-exit") {
      options.exit = true;
    } else if (arguments[i] == "-aftersetup") {
      options.after_setup = true;
    } else if (arguments[i] == "-authorize") {
      options.authorize = true;
    }
  }
  return options;
}

std::string ConfigPath() { return ApplicationDataDirectory() + "config.xml"; }

// Opens the token; the clear token is only held, never stored or shown.
bool SignIn(const std::string& protected_token, std::string* error) {
  const std::optional<std::string> token = UnprotectToken(protected_token, error);
  if (!token || token->empty()) {
    // RunApplication recognises a refusal by a non-empty error, so an opened but empty token needs
    // a text too.
    if (error->empty()) *error = "the token is empty";
    return false;
  }
  const std::string config = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<config>\n  <account " +
                             std::string(kSignedInMark) + " token_length=\"" + std::to_string(token->size()) +
                             "\"/>\n</config>\n";
  if (!WriteFileAtomically(ConfigPath(), config, 0600)) {
    *error = "cannot write " + ConfigPath();
    return false;
  }
  return true;
}

std::string DescribeStart(const ApplicationOptions& options) {
  std::string text = "started [";
  if (options.has_token) text += "-settoken \"XXX\" ";
  if (options.exit) text += "-exit ";
  if (options.after_setup) text += "-aftersetup ";
  if (options.authorize) text += "-authorize ";
  // Drops the space after the last option: a token with -exit gives started [-settoken "XXX"
  // -exit], no option gives started [].
  if (text.back() == ' ') text.pop_back();
  return text + "]";
}

}  // namespace

// Searches for the very text SignIn writes instead of parsing XML, so both must keep sharing
// kSignedInMark. Any read result but kOk counts as not signed in.
bool IsSignedIn() {
  std::string config;
  return ReadFileBounded(ConfigPath(), 64 * 1024, &config) == ReadFileResult::kOk &&
         config.find(kSignedInMark) != std::string::npos;
}

int RunApplication(const std::vector<std::string>& arguments) {
  const ApplicationOptions options = ParseOptions(arguments);
  std::string error;
  const bool token_opened = options.has_token && SignIn(options.token, &error);
  const bool signed_in = IsSignedIn();
  const std::string message =
      signed_in ? "Zelvan Parlevox: you are signed in." : "Zelvan Parlevox: you are not signed in.";
  AppendDemoLog(DescribeStart(options) + ": " + (signed_in ? "signed in" : "not signed in") +
                (error.empty() ? "" : " (token refused: " + error + ")"));
  std::printf("%s\n", message.c_str());
  if (!error.empty()) std::fprintf(stderr, "Zelvan Parlevox: the sign-in token was refused: %s\n", error.c_str());
  std::fflush(stdout);
  if (!options.exit) ShowStatusWindow(message);
  return options.has_token && !token_opened ? 1 : 0;
}

}  // namespace parlevox::demo
