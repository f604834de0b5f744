#include "platform/signal_safe_spawn.h"

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace parlevox {
namespace {

// In the child of a crashed process: nothing the crash left behind may reach
// the program, neither handlers, ignored or blocked signals, nor descriptors.
[[noreturn]] void ExecuteInChild(const char* path, char* const* arguments, char* const* environment) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int number = 1; number < NSIG; ++number) ::sigaction(number, &default_action, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (::close_range(3, ~0u, 0) != 0) {
    for (int fd = 3; fd < 4096; ++fd) ::close(fd);
  }
  ::execve(path, arguments, environment);
  ::_exit(127);
}

}  // namespace

bool PreparedProcess::Prepare(const std::string& path, const std::string& extra_environment) {
  path_[0] = '\0';
  const std::size_t equals = extra_environment.find('=');
  if (path.empty() || path.size() >= sizeof(path_) || equals == std::string::npos || equals == 0 ||
      extra_environment.size() >= sizeof(extra_) || path.find('\0') != std::string::npos) {
    return false;
  }
  std::memcpy(extra_, extra_environment.c_str(), extra_environment.size() + 1);
  extra_name_size_ = equals + 1;
  std::memcpy(path_, path.c_str(), path.size() + 1);
  arguments_[0] = path_;
  arguments_[1] = nullptr;
  return true;
}

int PreparedProcess::Start() {
  if (!IsPrepared()) return -1;
  std::size_t count = 0;
  for (char** entry = environ; entry != nullptr && *entry != nullptr && count < kMaxEnvironment; ++entry) {
    if (std::strncmp(*entry, extra_, extra_name_size_) != 0) environment_[count++] = *entry;
  }
  environment_[count++] = extra_;
  environment_[count] = nullptr;
  // _Fork, unlike fork, runs no fork handlers: none of them can wait for a
  // lock the crashed thread holds.
  const pid_t pid = ::_Fork();
  if (pid == 0) ExecuteInChild(path_, arguments_, environment_);
  return pid < 0 ? -1 : pid;
}

bool PreparedProcess::WaitForExit(int pid, int timeout_ms) {
  constexpr int kPollMs = 20;
  for (int waited = 0;; waited += kPollMs) {
    int status = 0;
    const pid_t result = ::waitpid(pid, &status, WNOHANG);
    if (result == pid || (result < 0 && errno != EINTR)) return true;
    if (waited >= timeout_ms) return false;
    const timespec pause{0, kPollMs * 1000000L};
    ::nanosleep(&pause, nullptr);
  }
}

}  // namespace parlevox
