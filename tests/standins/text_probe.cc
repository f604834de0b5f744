// Prints the process language and localized texts, one result per line, for
// tests that need a fresh process with its own environment.
//   lang          UiLanguage()
//   text:<key>    LocalizedText(key), line feeds written as \n
//   redirect:<key> BuildRedirectUrl(LocalizedText(key))
//   relang:<loc>  sets LANG to loc (clearing LANGUAGE, LC_ALL, LC_MESSAGES), then UiLanguage()
#include <cstdio>
#include <cstdlib>
#include <string>

#include "system/localized_text.h"

namespace {

std::string Escaped(const std::string& text) {
  std::string result;
  for (const char c : text) {
    if (c == '\n') {
      result += "\\n";
    } else {
      result += c;
    }
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string command = argv[i];
    std::string result;
    if (command == "lang") {
      result = parlevox::UiLanguage();
    } else if (command.starts_with("text:")) {
      result = parlevox::LocalizedText(std::atoi(command.c_str() + 5));
    } else if (command.starts_with("redirect:")) {
      result = parlevox::BuildRedirectUrl(parlevox::LocalizedText(std::atoi(command.c_str() + 9)));
    } else if (command.starts_with("relang:")) {
      for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) ::unsetenv(name);
      ::setenv("LANG", command.c_str() + 7, 1);
      result = parlevox::UiLanguage();
    } else {
      std::fprintf(stderr, "unknown command %s\n", command.c_str());
      return 2;
    }
    std::printf("%s\n", Escaped(result).c_str());
  }
  return 0;
}
