/*
 * Locates helper programs beside the running executable and runs one to its end, turning a failed
 * start or a nonzero exit status into an error text.
 */
#include "services/companion_programs.h"

#include <cstring>
#include <filesystem>

#include "platform/process_launcher.h"
#include "platform/system_folders.h"

namespace parlevox::services {

std::string CompanionPath(const std::string& name) {
  // An absolute name replaces the folder, as the path operator / does.
  return (std::filesystem::path(GetModulePath()).parent_path() / name).string();
}

bool RunCompanion(const std::vector<std::string>& argv, std::string* error) {
  int spawn_error = 0;
  // at() throws on an empty argv; the program's path is passed apart from its arguments.
  const int pid = SpawnProcess(argv.at(0), {argv.begin() + 1, argv.end()}, SpawnOptions(), &spawn_error);
  if (pid <= 0) {
    *error = "cannot start " + argv[0] + ": " + std::strerror(spawn_error);
    return false;
  }
  const int status = SystemProcessLauncher().Wait(pid);
  if (status != 0) {
    *error = argv[0] + " failed (exit status " + std::to_string(status) + ")";
    return false;
  }
  return true;
}

}  // namespace parlevox::services
