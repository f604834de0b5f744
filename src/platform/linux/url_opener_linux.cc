#include "platform/url_opener.h"

#include <cstring>
#include <vector>

#include "diagnostics/main_logger.h"
#include "platform/process_launcher.h"
#include "system/text.h"

namespace parlevox {
namespace {

constexpr std::size_t kMaxLoggedAddress = 512;

// Addresses can come from outside: keep log lines on one line and bounded.
std::string ForLog(std::string_view text) {
  std::string result(text.substr(0, kMaxLoggedAddress));
  for (char& c : result) {
    if (static_cast<unsigned char>(c) < 32 || c == 0x7F) c = '?';
  }
  if (text.size() > kMaxLoggedAddress) result += "...";
  return SanitizeUtf8(result);
}

// Starts argv detached, in a session of its own and without our standard
// streams; it is reaped when it ends, and the caller never waits for the browser.
bool SpawnDetached(const char* operation, const std::vector<std::string>& arguments, bool search_path) {
  SpawnOptions options;
  options.search_path = search_path;
  options.new_session = true;
  options.null_standard_io = true;
  int error = 0;
  const int pid = SpawnProcess(arguments[0], {arguments.begin() + 1, arguments.end()}, options, &error);
  if (pid <= 0) {
    LogLine("%s: cannot start [%s] error [%d] [%s]", operation, ForLog(arguments[0]).c_str(), error,
            std::strerror(error));
    return false;
  }
  SystemProcessLauncher().Detach(pid);
  return true;
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoreAsciiCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace

bool IsWebAddress(std::string_view url) {
  std::size_t scheme_length = 0;
  if (StartsWithIgnoreCase(url, "https://")) {
    scheme_length = 8;
  } else if (StartsWithIgnoreCase(url, "http://")) {
    scheme_length = 7;
  } else {
    return false;
  }
  if (url.size() == scheme_length) return false;
  for (const char c : url) {
    if (static_cast<unsigned char>(c) < 32 || c == 0x7F) return false;
  }
  return true;
}

bool OpenUrl(const std::string& url) {
  if (!IsWebAddress(url)) {
    LogLine("OpenUrl: refused, not a web address [%s]", ForLog(url).c_str());
    return false;
  }
  return SpawnDetached("OpenUrl", {"xdg-open", url}, true);
}

bool OpenUrlWithBrowser(const std::string& browser_path, const std::string& url) {
  if (!IsWebAddress(url)) {
    LogLine("OpenUrlWithBrowser: refused, not a web address [%s]", ForLog(url).c_str());
    return false;
  }
  if (browser_path.empty() || browser_path.front() != '/') {
    LogLine("OpenUrlWithBrowser: refused, not an absolute path [%s]", ForLog(browser_path).c_str());
    return false;
  }
  return SpawnDetached("OpenUrlWithBrowser", {browser_path, url}, false);
}

}  // namespace parlevox
