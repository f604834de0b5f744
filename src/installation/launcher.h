// Starts other programs: the product installer, this program's own
// executable for the hand-off, and the installed application.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/base_exception.h"
#include "platform/desktop_user_start.h"
#include "platform/process_launcher.h"

namespace parlevox {

// The process could not be created.
PARLEVOX_DECLARE_EXCEPTION(LauncherException);
// The process could not be started as the desktop user.
PARLEVOX_DECLARE_EXCEPTION(LauncherSLException);

// Flags bit 0: wait for the process and return its exit code.
inline constexpr std::uint32_t kLaunchWait = 1;

class Launcher {
 public:
  virtual ~Launcher() = default;
  // As the user of the launcher's user process, or a plain Start without one.
  virtual std::uint32_t StartForUser(const std::string& path, const std::vector<std::string>& arguments,
                                     std::uint32_t flags) = 0;
  // Plain process creation with this program's rights.
  virtual std::uint32_t Start(const std::string& path, const std::vector<std::string>& arguments,
                              std::uint32_t flags) = 0;
  // StartForUser with this program's own executable.
  virtual std::uint32_t StartSelfForUser(const std::vector<std::string>& arguments, std::uint32_t flags) = 0;
};

class SystemLauncher : public Launcher {
 public:
  // user_pid 0: no desktop user. Reads the own executable's path.
  explicit SystemLauncher(int user_pid);
  // For tests: a given process launcher and own path.
  SystemLauncher(int user_pid, ProcessLauncher& processes, std::string module_path);
  SystemLauncher(int user_pid, ProcessLauncher& processes, DesktopUserStart& desktop, std::string module_path);

  // With a user process id: StartUsingPid; without one: Start.
  std::uint32_t StartForUser(const std::string& path, const std::vector<std::string>& arguments,
                             std::uint32_t flags) override;
  // Logs "ACTION Start [...]" with the token masked and flushes the log, then
  // starts the process. Without kLaunchWait returns 0 at once; with it, the
  // exit code, or -1 (as 0xFFFFFFFF) when the process was killed or the wait
  // failed. Throws LauncherException when the process cannot be created,
  // after logging the system's reason.
  std::uint32_t Start(const std::string& path, const std::vector<std::string>& arguments, std::uint32_t flags) override;
  std::uint32_t StartSelfForUser(const std::vector<std::string>& arguments, std::uint32_t flags) override;

  // Logs "ACTION StartUsingPid [...]" and flushes the log, then starts the
  // process with the identity of the user process (RunAsProcessUser), else
  // through the user's session manager (RunProcessAsExplorerUser), logging
  // each failure. With kLaunchWait the exit code (-1 when it cannot be read);
  // otherwise 0. Throws LauncherSLException when both ways failed.
  std::uint32_t StartUsingPid(const std::string& path, const std::vector<std::string>& arguments, std::uint32_t flags);

  const std::string& module_path() const { return module_path_; }
  int user_pid() const { return user_pid_; }

 private:
  ProcessLauncher& processes_;
  DesktopUserStart& desktop_;
  const std::string module_path_;
  const int user_pid_;
};

// The command line as the log shows it: the path in double quotes, a blank,
// then the arguments as RenderCommandLine writes them; the token masked.
std::string LoggedCommandLine(const std::string& path, const std::vector<std::string>& arguments);

}  // namespace parlevox
