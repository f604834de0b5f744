/*
 * Builds the application's command line and starts the executable whose path the registry holds.
 * StartApplication wraps StartInstalledApplication, which reads the path, checks it with
 * IsExecutableFilePath and only then passes it to the launcher. An empty path gives an empty
 * result, a path that fails the check an exception.
 */
#include "handoff/application_start.h"

#include <filesystem>

#include "base/logging.h"
#include "base/text.h"
#include "installation/launcher.h"
#include "system/folders.h"
#include "system/registry.h"

namespace parlevox {

bool IsApplicationConfigured() {
  std::error_code error;
  return std::filesystem::exists(ApplicationDataDirectory() + "config.xml", error);
}

std::vector<std::string> ApplicationArguments(const std::string& token, bool exit, bool authorize, bool after_setup) {
  std::vector<std::string> arguments;
  // An empty token drops the option along with its value, so -settoken is not left to take the
  // next option as its token.
  if (!token.empty()) {
    arguments.push_back("-settoken");
    arguments.push_back(token);
  }
  if (exit) arguments.push_back("-exit");
  if (after_setup) arguments.push_back("-aftersetup");
  if (authorize) arguments.push_back("-authorize");
  return arguments;
}

bool IsExecutableFilePath(const std::string& path) {
  namespace fs = std::filesystem;
  if (path.empty() || path.front() != '/') return false;
  std::error_code error;
  // Symbolic links are followed here, so a link to an executable regular file passes.
  const fs::file_status status = fs::status(path, error);
  if (error || !fs::is_regular_file(status)) return false;
  constexpr fs::perms kAnyExecute = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  // One execute bit of any class is enough: mode 0744 passes through its owner bit.
  return (status.permissions() & kAnyExecute) != fs::perms::none;
}

std::optional<std::uint32_t> StartInstalledApplication(Launcher& launcher, const std::string& token, bool exit,
                                                       bool authorize, bool wait, bool after_setup) {
  const std::string path = ReadTargetPath();
  if (path.empty()) {
    LogLine("StartApplication: the application's path is not known: TargetPath is empty");
    return std::nullopt;
  }
  // Any program of the user can write the registry value: start only what
  // plainly is an installed executable.
  if (!IsExecutableFilePath(path)) {
    const std::string reason =
        "StartApplication: TargetPath is not an absolute path to an executable file [" + LogSafe(path) + "]";
    // The path is part of the reason, so it goes in as an argument: a percent sign in it must not
    // be read as a conversion.
    LogLine("%s", reason.c_str());
    throw LauncherException("%s", reason.c_str());
  }
  return launcher.Start(path, ApplicationArguments(token, exit, authorize, after_setup), wait ? kLaunchWait : 0);
}

std::uint32_t StartApplication(Launcher& launcher, const std::string& token, bool exit, bool authorize, bool wait,
                               bool after_setup) {
  // Only the missing result becomes 1; an exit code of 0 stays 0.
  return StartInstalledApplication(launcher, token, exit, authorize, wait, after_setup).value_or(1);
}

}  // namespace parlevox
