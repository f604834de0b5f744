#include "installation/launcher.h"

#include "base/command_line_text.h"
#include "base/logging.h"
#include "platform/system_folders.h"

namespace parlevox {

PARLEVOX_DEFINE_EXCEPTION(LauncherException)
PARLEVOX_DEFINE_EXCEPTION(LauncherSLException)

std::string LoggedCommandLine(const std::string& path, const std::vector<std::string>& arguments) {
  return "\"" + path + "\" " + MaskTokenForLog(arguments);
}

SystemLauncher::SystemLauncher(int user_pid) : SystemLauncher(user_pid, SystemProcessLauncher(), GetModulePath()) {}

SystemLauncher::SystemLauncher(int user_pid, ProcessLauncher& processes, std::string module_path)
    : processes_(processes), module_path_(std::move(module_path)), user_pid_(user_pid) {}

std::uint32_t SystemLauncher::StartForUser(const std::string& path, const std::vector<std::string>& arguments,
                                           std::uint32_t flags) {
  if (user_pid_ == 0) return Start(path, arguments, flags);
  LogLine("ACTION StartUsingPid [%s]", LoggedCommandLine(path, arguments).c_str());
  LogLine("StartUsingPid: starting a process as the desktop user of process [%d] is not available in this build",
          user_pid_);
  FlushLog();
  throw LauncherSLException("StartUsingPid failed.");
}

std::uint32_t SystemLauncher::Start(const std::string& path, const std::vector<std::string>& arguments,
                                    std::uint32_t flags) {
  const std::string command_line = LoggedCommandLine(path, arguments);
  LogLine("ACTION Start [%s]", command_line.c_str());
  FlushLog();
  int error = 0;
  const int pid = processes_.Spawn(path, arguments, &error);
  if (pid <= 0) throw LauncherException("ACTION CreateProcessW(...) failed with error %d", error);
  if ((flags & kLaunchWait) == 0) {
    processes_.Detach(pid);
    return 0;
  }
  const int result = processes_.Wait(pid);
  LogLine("ACTION Finished [%s]: %d", command_line.c_str(), result);
  return static_cast<std::uint32_t>(result);
}

std::uint32_t SystemLauncher::StartSelfForUser(const std::vector<std::string>& arguments, std::uint32_t flags) {
  return StartForUser(module_path_, arguments, flags);
}

}  // namespace parlevox
