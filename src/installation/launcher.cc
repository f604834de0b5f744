/*
 * Starts processes in two ways and reduces the outcome to an exit code or an exception. Start and
 * StartFile differ only in the spawn function they hand to StartLogged, which logs, spawns, and
 * then waits or detaches. StartForUser and StartSelfForUser go through StartUsingPid instead when
 * there is a user process to borrow the identity from, and that method has a second way to fall
 * back on. In each path the log is flushed before the start, and on_started_ runs after a
 * successful start and before any wait.
 */
#include "installation/launcher.h"

#include "base/command_line_text.h"
#include "base/logging.h"
#include "base/system_error_text.h"
#include "installation/desktop_user_launch.h"
#include "platform/system_folders.h"
#include "system/system_information.h"

namespace parlevox {

PARLEVOX_DEFINE_EXCEPTION(LauncherException)
PARLEVOX_DEFINE_EXCEPTION(LauncherSLException)

std::string LoggedCommandLine(const std::string& path, const LaunchArguments& arguments) {
  // Only this text is masked. The starts pass arguments.values() on unchanged, so the process
  // still receives the real token.
  return "\"" + path + "\" " + MaskTokenForLog(arguments.values(), arguments.user_texts());
}

SystemLauncher::SystemLauncher(int user_pid) : SystemLauncher(user_pid, SystemProcessLauncher(), GetModulePath()) {}

SystemLauncher::SystemLauncher(int user_pid, ProcessLauncher& processes, std::string module_path)
    : SystemLauncher(user_pid, processes, SystemDesktopUserStart(), std::move(module_path)) {}

// The other constructors end here. The process launcher, desktop start and version source are kept
// as references and must outlive this object.
SystemLauncher::SystemLauncher(int user_pid, ProcessLauncher& processes, DesktopUserStart& desktop,
                               std::string module_path, const WindowsVersionSource& versions)
    : processes_(processes),
      desktop_(desktop),
      versions_(versions),
      module_path_(std::move(module_path)),
      user_pid_(user_pid) {}

std::uint32_t SystemLauncher::StartForUser(const std::string& path, const LaunchArguments& arguments,
                                           std::uint32_t flags) {
  if (user_pid_ == 0 || !IsVistaOrLater(versions_)) return Start(path, arguments, flags);
  return StartUsingPid(path, arguments, flags);
}

std::uint32_t SystemLauncher::StartUsingPid(const std::string& path, const LaunchArguments& arguments,
                                            std::uint32_t flags) {
  const std::string command_line = LoggedCommandLine(path, arguments);
  const bool wait = (flags & kLaunchWait) != 0;
  LogLine("ACTION StartUsingPid [%s]", command_line.c_str());
  FlushLog();
  std::string errors;
  const int child = RunAsProcessUser(desktop_, path, arguments.values(), user_pid_, &errors);
  // A child id above 0 settles it: the fallback below is tried only when nothing was started, so
  // the program never runs twice. Without kLaunchWait the result stays 0.
  if (child > 0) {
    if (on_started_) on_started_();
    int result = 0;
    if (wait) {
      result = processes_.Wait(child);
    } else {
      processes_.Detach(child);
    }
    LogLine("ACTION StartUsingPid finished using RunAsProcessUser [%s]: %d", command_line.c_str(), result);
    return static_cast<std::uint32_t>(result);
  }
  LogLine("RunAsProcessUser failed with error: [%s]. Trying to use RunProcessAsExplorerUser", errors.c_str());
  // Cleared so that the second message holds the reason of the second attempt alone.
  errors.clear();
  ScopedFd handle;
  if (!RunProcessAsExplorerUser(desktop_, path, arguments.values(), &errors, wait, &handle)) {
    LogLine("RunProcessAsExplorerUser failed with error: [%s]", errors.c_str());
    throw LauncherSLException("StartUsingPid failed.");
  }
  if (on_started_) on_started_();
  // The number logged here is the handle's descriptor, or -1 without one, and not an exit code as
  // in the line of the first way.
  LogLine("ACTION StartUsingPid finished using RunProcessAsExplorerUser [%s]: %d", command_line.c_str(),
          handle ? handle.get() : -1);
  if (!wait || !handle) return 0;
  return static_cast<std::uint32_t>(WaitForProcessHandle(handle.get()));
}

std::uint32_t SystemLauncher::Start(const std::string& path, const LaunchArguments& arguments, std::uint32_t flags) {
  return StartLogged(path, arguments, flags,
                     [&](int* error) { return processes_.Spawn(path, arguments.values(), error); });
}

std::uint32_t SystemLauncher::StartFile(const ReadOnlyFile& program, const LaunchArguments& arguments,
                                        std::uint32_t flags) {
  return StartLogged(program.path(), arguments, flags,
                     [&](int* error) { return processes_.SpawnFromFile(program, arguments.values(), error); });
}

std::uint32_t SystemLauncher::StartLogged(const std::string& path, const LaunchArguments& arguments,
                                          std::uint32_t flags, const std::function<int(int* error)>& spawn) {
  const std::string command_line = LoggedCommandLine(path, arguments);
  LogLine("ACTION Start [%s]", command_line.c_str());
  FlushLog();
  int error = 0;
  const int pid = spawn(&error);
  // The exception carries the error number, so the spawn function has to set it whenever it
  // returns no process id.
  if (pid <= 0) {
    LogLine("ACTION CreateProcessW(...) failed with error %d: %s", error, SystemErrorText(error).c_str());
    throw LauncherException("ACTION CreateProcessW(...) failed with error %d", error);
  }
  if (on_started_) on_started_();
  if ((flags & kLaunchWait) == 0) {
    processes_.Detach(pid);
    return 0;
  }
  const ProcessEnd end = processes_.WaitForEnd(pid);
  // Set only after a wait here. A detached start or a StartUsingPid leaves the previous value in
  // place, so read it right after a waited Start or StartFile.
  last_signal_ = end.signal;
  LogLine("ACTION Finished [%s]: %d", command_line.c_str(), end.exit_code);
  return static_cast<std::uint32_t>(end.exit_code);
}

std::uint32_t SystemLauncher::StartSelfForUser(const LaunchArguments& arguments, std::uint32_t flags) {
  return StartForUser(module_path_, arguments, flags);
}

}  // namespace parlevox
