/*
 * Derives the application folder from the local data folder and appends time-stamped lines to the
 * log inside it. An unknown local data folder gives an empty path, which AppendDemoLog treats as
 * failure.
 */
#include "demo/demo_paths.h"

#include <ctime>
#include <fstream>

#include "base/file_util.h"
#include "system/folders.h"

namespace parlevox::demo {

std::string ApplicationFolder() {
  const std::string local = GetFolderPath(SystemFolder::kLocalAppData);
  return local.empty() ? std::string() : local + "/Zelvan/Zelvan.Parlevox.App";
}

bool AppendDemoLog(const std::string& text) {
  const std::string folder = ApplicationFolder();
  // Creates the folder on demand, so logging also works before anything is installed.
  if (folder.empty() || !CreateDirectories(folder)) return false;
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  ::localtime_r(&now, &parts);
  char stamp[32];
  std::strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M:%S", &parts);
  std::ofstream log(folder + "/ZelvanParlevox.log", std::ios::app | std::ios::binary);
  log << stamp << " " << text << "\n";
  return static_cast<bool>(log);
}

}  // namespace parlevox::demo
