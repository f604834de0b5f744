/*
 * Derives the program's folders from the platform's system folders. The data folder is looked up
 * and created on each call, while the application data folder is settled once and kept.
 */
#include "system/folders.h"

#include <filesystem>

#include "base/file_util.h"

namespace parlevox {
namespace {

std::string WithSlash(std::string path) {
  // An empty path stays empty; adding a slash would turn "unknown" into the root folder.
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

}  // namespace

std::string GetFolderPath(SystemFolder folder) { return GetSystemFolder(folder); }

std::string DataDirectory() {
  std::string path = GetFolderPath(SystemFolder::kLocalAppData);
  if (path.empty()) return path;
  path = WithSlash(path) + "Zelvan/Zelvan.Parlevox/";
  CreateDirectories(path);  // a failure shows when files are opened there
  return path;
}

std::string ApplicationDataDirectory() {
  static const std::string directory = [] {
    std::string path = GetFolderPath(SystemFolder::kLocalAppData);
    if (!path.empty()) {
      path = WithSlash(path) + "Zelvan/Zelvan.Harbor.2";
      std::error_code error;
      // The error_code overload reports a failed check as false instead of throwing. Clearing the
      // path leads to the temp folder below.
      if (!std::filesystem::is_directory(path, error) && !CreateDirectories(path)) path.clear();
    }
    if (path.empty()) path = GetFolderPath(SystemFolder::kTemp);
    return WithSlash(path);
  }();
  return directory;
}

std::string TempDirectory() { return WithSlash(GetFolderPath(SystemFolder::kTemp)); }

}  // namespace parlevox
