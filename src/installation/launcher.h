// Starts other programs: the product installer, this program's own
// executable for the hand-off, and the installed application.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "base/base_exception.h"
#include "platform/desktop_user_start.h"
#include "platform/process_launcher.h"
#include "platform/windows_version.h"

namespace parlevox {

// The process could not be created.
PARLEVOX_DECLARE_EXCEPTION(LauncherException);
// The process could not be started as the desktop user.
PARLEVOX_DECLARE_EXCEPTION(LauncherSLException);

// The arguments of a start, each passed to the process as it is. A user text
// (the text given after a user process id) is marked: the command line the
// log shows writes it in double quotes whatever it holds, as the Windows
// command line of the same start does.
class LaunchArguments {
 public:
  LaunchArguments() = default;
  // Plain arguments, none of them a user text; implicit, so that a plain list
  // can be passed where a start takes its arguments.
  LaunchArguments(std::vector<std::string> values) : values_(std::move(values)) {}
  LaunchArguments(std::initializer_list<std::string> values) : values_(values) {}

  void Add(std::string value) { values_.push_back(std::move(value)); }
  void AddUserText(std::string text) {
    user_texts_.push_back(values_.size());
    Add(std::move(text));
  }

  const std::vector<std::string>& values() const { return values_; }
  // The positions of the user texts in values().
  const std::vector<std::size_t>& user_texts() const { return user_texts_; }

 private:
  std::vector<std::string> values_;
  std::vector<std::size_t> user_texts_;
};

// Flags bit 0: wait for the process and return its exit code.
inline constexpr std::uint32_t kLaunchWait = 1;

class Launcher {
 public:
  virtual ~Launcher() = default;
  // As the user of the launcher's user process, or a plain Start without one.
  virtual std::uint32_t StartForUser(const std::string& path, const LaunchArguments& arguments,
                                     std::uint32_t flags) = 0;
  // Plain process creation with this program's rights.
  virtual std::uint32_t Start(const std::string& path, const LaunchArguments& arguments, std::uint32_t flags) = 0;
  // StartForUser with this program's own executable.
  virtual std::uint32_t StartSelfForUser(const LaunchArguments& arguments, std::uint32_t flags) = 0;
};

class SystemLauncher : public Launcher {
 public:
  // user_pid 0: no desktop user. Reads the own executable's path.
  explicit SystemLauncher(int user_pid);
  // For tests: a given process launcher and own path.
  SystemLauncher(int user_pid, ProcessLauncher& processes, std::string module_path);
  // versions: whether a user process can be used (not on Windows XP).
  SystemLauncher(int user_pid, ProcessLauncher& processes, DesktopUserStart& desktop, std::string module_path,
                 const WindowsVersionSource& versions = SystemWindowsVersionSource());

  // With a user process id: StartUsingPid, except before Windows Vista, where
  // the user process is ignored; without one: Start.
  std::uint32_t StartForUser(const std::string& path, const LaunchArguments& arguments, std::uint32_t flags) override;
  // Logs "ACTION Start [...]" with the token masked and flushes the log, then
  // starts the process. Without kLaunchWait returns 0 at once; with it, the
  // exit code, or -1 (as 0xFFFFFFFF) when the process was killed or the wait
  // failed. Throws LauncherException when the process cannot be created,
  // after logging the system's reason.
  std::uint32_t Start(const std::string& path, const LaunchArguments& arguments, std::uint32_t flags) override;
  // Start with the program's open file instead of its path: the bytes that
  // were checked are the bytes that run. The log names program.path().
  std::uint32_t StartFile(const ReadOnlyFile& program, const LaunchArguments& arguments, std::uint32_t flags);
  std::uint32_t StartSelfForUser(const LaunchArguments& arguments, std::uint32_t flags) override;

  // Logs "ACTION StartUsingPid [...]" and flushes the log, then starts the
  // process with the identity of the user process (RunAsProcessUser), else
  // through the user's session manager (RunProcessAsExplorerUser), logging
  // each failure. With kLaunchWait the exit code (-1 when it cannot be read);
  // otherwise 0. Throws LauncherSLException when both ways failed.
  std::uint32_t StartUsingPid(const std::string& path, const LaunchArguments& arguments, std::uint32_t flags);

  const std::string& module_path() const { return module_path_; }
  int user_pid() const { return user_pid_; }
  // The signal that ended the last process a Start or StartFile waited for; 0 when it exited.
  int last_signal() const { return last_signal_; }
  // Called on the calling thread each time a process has started, before it
  // is waited for: what may go on while it runs.
  void SetOnStarted(std::function<void()> callback) { on_started_ = std::move(callback); }

 private:
  // Logs, spawns (a process id, or -1 with *error set), waits or detaches.
  std::uint32_t StartLogged(const std::string& path, const LaunchArguments& arguments, std::uint32_t flags,
                            const std::function<int(int* error)>& spawn);

  ProcessLauncher& processes_;
  DesktopUserStart& desktop_;
  const WindowsVersionSource& versions_;
  const std::string module_path_;
  const int user_pid_;
  int last_signal_ = 0;
  std::function<void()> on_started_;
};

// The command line as the log shows it: the path in double quotes, a blank,
// then the arguments as MaskTokenForLog writes them, the token masked.
std::string LoggedCommandLine(const std::string& path, const LaunchArguments& arguments);

}  // namespace parlevox
