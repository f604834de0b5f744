#include "platform/url_opener.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "diagnostics/main_logger.h"
#include "system/text.h"

extern char** environ;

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

class SpawnActions {
 public:
  SpawnActions() {
    ok_ = ::posix_spawn_file_actions_init(&actions_) == 0;
    // The opener gets no terminal input and no output channel of ours.
    ok_ = ok_ && ::posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0) == 0;
    ok_ = ok_ && ::posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0) == 0;
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  bool ok() const { return ok_; }
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
  bool ok_ = false;
};

class SpawnAttributes {
 public:
  SpawnAttributes() {
    ok_ = ::posix_spawnattr_init(&attributes_) == 0;
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2}) {
      sigaddset(&defaults, signal);
    }
    // Its own session: the browser outlives this program and its terminal.
    ok_ = ok_ && ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                                               POSIX_SPAWN_SETSID) == 0;
    ok_ = ok_ && ::posix_spawnattr_setsigmask(&attributes_, &none) == 0;
    ok_ = ok_ && ::posix_spawnattr_setsigdefault(&attributes_, &defaults) == 0;
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
  bool ok() const { return ok_; }
  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
  bool ok_ = false;
};

// Waits for the child on a thread of its own, so that it never stays a zombie
// and the caller never waits for the browser.
void ReapInBackground(const char* operation, pid_t pid) {
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error& error) {
    LogLine("%s: cannot start the reaper thread [%s]", operation, error.what());
  }
}

// Starts argv detached; search_path looks the program up in PATH.
bool SpawnDetached(const char* operation, const std::vector<std::string>& arguments, bool search_path) {
  SpawnActions actions;
  SpawnAttributes attributes;
  if (!actions.ok() || !attributes.ok()) {
    LogLine("%s: cannot prepare the process start [%s]", operation, ForLog(arguments[0]).c_str());
    return false;
  }
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int error = search_path
                        ? ::posix_spawnp(&pid, argv[0], actions.get(), attributes.get(), argv.data(), environ)
                        : ::posix_spawn(&pid, argv[0], actions.get(), attributes.get(), argv.data(), environ);
  if (error != 0) {
    LogLine("%s: cannot start [%s] error [%d] [%s]", operation, ForLog(arguments[0]).c_str(), error,
            std::strerror(error));
    return false;
  }
  ReapInBackground(operation, pid);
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
