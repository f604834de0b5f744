#include "platform/desktop_user_start.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <sstream>

#include "base/scoped_resource.h"
#include "platform/process_launcher.h"
#include "platform/system_folders.h"

namespace parlevox {
namespace {

// The largest /proc file read here: an environment is at most a few hundred KiB.
constexpr std::size_t kMaxProcFileSize = 4u << 20;

struct Identity {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
  std::vector<std::string> environment;
};

bool ReadProcFile(int folder, const char* name, std::string* content, int* error) {
  ScopedFd fd(::openat(folder, name, O_RDONLY | O_CLOEXEC));
  if (!fd) {
    *error = errno;
    return false;
  }
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *error = errno;
      return false;
    }
    if (got == 0) return true;
    if (content->size() + static_cast<std::size_t>(got) > kMaxProcFileSize) {
      *error = E2BIG;
      return false;
    }
    content->append(buffer, static_cast<std::size_t>(got));
  }
}

// The text after "Name:" on its line of /proc/PID/status.
std::optional<std::string> StatusField(const std::string& status, const std::string& name) {
  const std::string key = "\n" + name + ":";
  const std::size_t at = status.find(key);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t start = at + key.size();
  const std::size_t end = status.find('\n', start);
  return status.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The user and groups of the process, from its status (which anyone may read).
bool ReadUserAndGroups(int folder, Identity* identity, int* error) {
  std::string status = "\n";
  if (!ReadProcFile(folder, "status", &status, error)) return false;
  const auto uids = StatusField(status, "Uid");
  const auto gids = StatusField(status, "Gid");
  const auto groups = StatusField(status, "Groups");
  unsigned long uid = 0;
  unsigned long gid = 0;
  // The real ids: the user who started the process.
  if (!uids || !gids || !groups || !(std::istringstream(*uids) >> uid) || !(std::istringstream(*gids) >> gid)) {
    *error = EINVAL;
    return false;
  }
  identity->uid = static_cast<uid_t>(uid);
  identity->gid = static_cast<gid_t>(gid);
  std::istringstream group_list(*groups);
  for (unsigned long group; group_list >> group;) identity->groups.push_back(static_cast<gid_t>(group));
  return true;
}

bool ReadEnvironment(int folder, Identity* identity, int* error) {
  std::string environment;
  if (!ReadProcFile(folder, "environ", &environment, error)) return false;
  for (std::size_t start = 0; start < environment.size();) {
    std::size_t end = environment.find('\0', start);
    if (end == std::string::npos) end = environment.size();
    if (end > start) identity->environment.push_back(environment.substr(start, end - start));
    start = end + 1;
  }
  return true;
}

// Runs in the forked child: only async-signal-safe calls until exec.
[[noreturn]] void ExecAs(const Identity& identity, const char* path, char* const* argv, char* const* envp,
                         int report_fd) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    ::sigaction(signal_number, &default_action, nullptr);
  }
  sigset_t no_signals;
  ::sigemptyset(&no_signals);
  ::sigprocmask(SIG_SETMASK, &no_signals, nullptr);
  int error = 0;
  if (::setgroups(identity.groups.size(), identity.groups.data()) != 0 ||
      ::setresgid(identity.gid, identity.gid, identity.gid) != 0 ||
      ::setresuid(identity.uid, identity.uid, identity.uid) != 0) {
    error = errno;
  } else {
    // Only the standard streams are handed on (the report pipe closes on exec).
    if (::close_range(3, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
      for (int fd = 3; fd < 4096; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);  // kernels before 5.11
    }
    ::execve(path, argv, envp);
    error = errno;
  }
  while (::write(report_fd, &error, sizeof(error)) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

int SpawnWithIdentity(const std::string& path, const std::vector<std::string>& arguments, const Identity& identity,
                      int* error) {
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : identity.environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    *error = errno;
    return -1;
  }
  ScopedFd read_end(report[0]);
  ScopedFd write_end(report[1]);
  const pid_t child = ::fork();
  if (child < 0) {
    *error = errno;
    return -1;
  }
  if (child == 0) ExecAs(identity, path.c_str(), argv.data(), envp.data(), write_end.get());
  write_end.reset();
  int child_error = 0;
  ssize_t got;
  do {
    got = ::read(read_end.get(), &child_error, sizeof(child_error));
  } while (got < 0 && errno == EINTR);
  if (got == 0) return child;  // the pipe closed on exec
  SystemProcessLauncher().Wait(child);
  *error = got == sizeof(child_error) ? child_error : EIO;
  return -1;
}

// The process as the desktop would start it for this user: a session of its
// own, away from our terminal, in the home folder, with this run's
// environment (its settings and folders).
int SpawnAsThisUser(const std::string& path, const std::vector<std::string>& arguments, int* error) {
  SpawnOptions options;
  options.new_session = true;
  options.null_standard_io = true;
  options.null_standard_error = true;
  options.working_folder = HomeFolder();
  if (options.working_folder.empty()) options.working_folder = "/";
  return SpawnProcess(path, arguments, options, error);
}

// The variables that name this run's settings and folders, for a process the
// session manager starts in its own environment.
std::vector<std::string> PassedOnVariables() {
  static constexpr const char* kNames[] = {"PARLEVOX_SETUP_SETTINGS", "XDG_DATA_HOME",  "XDG_CONFIG_HOME",
                                           "XDG_CACHE_HOME",          "XDG_STATE_HOME", "XDG_RUNTIME_DIR"};
  std::vector<std::string> options;
  for (const char* name : kNames) {
    if (const char* value = std::getenv(name)) options.push_back(std::string("--setenv=") + name + "=" + value);
  }
  return options;
}

// What the tool wrote to its standard error until it closed it: at most
// kMaxToolMessage bytes are kept, the rest is read and dropped.
std::string ReadToolMessage(int fd) {
  constexpr std::size_t kMaxToolMessage = 1024;
  std::string message;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    message.append(buffer, std::min(static_cast<std::size_t>(got), kMaxToolMessage - message.size()));
  }
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  return message;
}

class LinuxDesktopUserStart final : public DesktopUserStart {
 public:
  explicit LinuxDesktopUserStart(std::string session_tool) : session_tool_(std::move(session_tool)) {}

  int SpawnAsProcessUser(const std::string& path, const std::vector<std::string>& arguments, int pid,
                         IdentityStartFailure* failure) override {
    // The folder pins the process: what is read below is that process's, even if its id is reused.
    ScopedFd folder(pid > 0 ? ::open(("/proc/" + std::to_string(pid)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                            : -1);
    if (!folder) {
      *failure = {IdentityStep::kOpenProcess, pid > 0 && errno != ENOENT ? errno : ESRCH};
      return -1;
    }
    Identity identity;
    int error = 0;
    if (!ReadUserAndGroups(folder.get(), &identity, &error)) {
      *failure = {IdentityStep::kReadIdentity, error};
      return -1;
    }
    // The process is our own user's: nothing to change, any user may start it.
    if (identity.uid == ::getuid() && ::getuid() == ::geteuid()) {
      const int child = SpawnAsThisUser(path, arguments, &error);
      if (child < 0) *failure = {IdentityStep::kSpawn, error};
      return child;
    }
    if (::geteuid() != 0) {
      *failure = {IdentityStep::kPrivilege, EPERM};
      return -1;
    }
    if (!ReadEnvironment(folder.get(), &identity, &error)) {
      *failure = {IdentityStep::kReadIdentity, error};
      return -1;
    }
    const int child = SpawnWithIdentity(path, arguments, identity, &error);
    if (child < 0) *failure = {IdentityStep::kSpawn, error};
    return child;
  }

  SessionStartResult StartInUserSession(const std::string& path, const std::vector<std::string>& arguments) override {
    std::vector<std::string> tool_arguments = {"--user", "--quiet", "--collect", "--service-type=exec"};
    const std::vector<std::string> variables = PassedOnVariables();
    tool_arguments.insert(tool_arguments.end(), variables.begin(), variables.end());
    tool_arguments.push_back("--");
    tool_arguments.push_back(path);
    tool_arguments.insert(tool_arguments.end(), arguments.begin(), arguments.end());
    SessionStartResult result;
    // Its complaint belongs in our log, not on the user's terminal.
    int message[2];
    if (::pipe2(message, O_CLOEXEC) != 0) {
      result.error = errno;
      return result;
    }
    ScopedFd read_end(message[0]);
    ScopedFd write_end(message[1]);
    SpawnOptions options;
    options.search_path = session_tool_.find('/') == std::string::npos;
    options.standard_error = write_end.get();
    const int pid = SpawnProcess(session_tool_, tool_arguments, options, &result.error);
    write_end.reset();
    if (pid <= 0) return result;
    result.tool_started = true;
    result.message = ReadToolMessage(read_end.get());
    result.exit_status = SystemProcessLauncher().Wait(pid);
    return result;
  }

 private:
  const std::string session_tool_;
};

}  // namespace

DesktopUserStart& SystemDesktopUserStart() {
  static LinuxDesktopUserStart* const start = new LinuxDesktopUserStart("systemd-run");
  return *start;
}

std::unique_ptr<DesktopUserStart> MakeDesktopUserStart(std::string session_tool) {
  return std::make_unique<LinuxDesktopUserStart>(std::move(session_tool));
}

}  // namespace parlevox
