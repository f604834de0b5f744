/*
 * Opens web addresses by starting a detached process: xdg-open, found through the search path, or
 * a browser given by absolute path. Both entry points first put the address through IsWebAddress,
 * so that only http and https addresses are passed on, and then share SpawnDetached. True means
 * that the process was started, not that a page was shown.
 */
#include "platform/url_opener.h"

#include <cstring>
#include <vector>

#include "base/logging.h"
#include "base/text.h"
#include "platform/process_launcher.h"

namespace parlevox {
namespace {

// Starts argv detached, in a session of its own and without our standard
// streams; it is reaped when it ends, and the caller never waits for the browser.
bool SpawnDetached(const char* operation, const std::vector<std::string>& arguments, bool search_path) {
  SpawnOptions options;
  options.search_path = search_path;
  options.new_session = true;
  options.null_standard_io = true;
  int error = 0;
  // The first element is the program and the rest are its arguments, so the list must not be
  // empty.
  const int pid = SpawnProcess(arguments[0], {arguments.begin() + 1, arguments.end()}, options, &error);
  if (pid <= 0) {
    LogLine("%s: cannot start [%s] error [%d] [%s]", operation, LogSafe(arguments[0]).c_str(), error,
            std::strerror(error));
    return false;
  }
  SystemProcessLauncher().Detach(pid);
  return true;
}

}  // namespace

bool IsWebAddress(std::string_view url) {
  std::size_t scheme_length = 0;
  if (StartsWithIgnoreAsciiCase(url, "https://")) {
    scheme_length = 8;
  } else if (StartsWithIgnoreAsciiCase(url, "http://")) {
    scheme_length = 7;
  } else {
    return false;
  }
  if (url.size() == scheme_length) return false;
  for (const char c : url) {
    // Without the cast, where char is signed, a UTF-8 byte such as 0xC3 would be negative and
    // taken for a control character.
    if (static_cast<unsigned char>(c) < 32 || c == 0x7F) return false;
  }
  return true;
}

bool OpenUrl(const std::string& url) {
  if (!IsWebAddress(url)) {
    LogLine("OpenUrl: refused, not a web address [%s]", LogSafe(url).c_str());
    return false;
  }
  return SpawnDetached("OpenUrl", {"xdg-open", url}, true);
}

bool OpenUrlWithBrowser(const std::string& browser_path, const std::string& url) {
  if (!IsWebAddress(url)) {
    LogLine("OpenUrlWithBrowser: refused, not a web address [%s]", LogSafe(url).c_str());
    return false;
  }
  if (browser_path.empty() || browser_path.front() != '/') {
    LogLine("OpenUrlWithBrowser: refused, not an absolute path [%s]", LogSafe(browser_path).c_str());
    return false;
  }
  return SpawnDetached("OpenUrlWithBrowser", {browser_path, url}, false);
}

}  // namespace parlevox
