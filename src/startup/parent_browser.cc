/*
 * Finds the executable of the parent process and stores its path in the registry if it is a known
 * browser. An unknown parent process or an empty path ends the attempt without an error.
 */
#include "startup/parent_browser.h"

#include "base/text.h"
#include "platform/system_info.h"
#include "system/registry.h"

namespace parlevox {

// Each ending starts with a separator, so the whole file name must match: "/usr/bin/Chrome"
// passes, ignoring case, but "/usr/bin/mychrome" does not.
bool IsKnownBrowserPath(std::string_view path) {
  static constexpr std::string_view kEndings[] = {
      "\\chrome.exe",
      "\\firefox.exe",
      "\\opera.exe",
      "\\iexplore.exe",
      "\\ZelvanBrowser\\Application\\browser.exe",
      "/chrome",
      "/google-chrome",
      "/chromium",
      "/firefox",
      "/firefox-esr",
      "/opera",
      "/ZelvanBrowser/Application/browser",
  };
  for (std::string_view ending : kEndings) {
    if (EndsWithIgnoreAsciiCase(path, ending)) return true;
  }
  return false;
}

void RecordParentBrowser() {
  const std::optional<int> parent = ParentProcessId(CurrentProcessId());
  if (!parent) return;
  const std::string path = ProcessExecutablePath(*parent);
  if (!path.empty() && IsKnownBrowserPath(path)) WriteProductString("ParentBrowserPath", path);
}

}  // namespace parlevox
