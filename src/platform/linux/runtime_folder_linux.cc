/*
 * Finds a folder for this user's runtime files: XDG_RUNTIME_DIR when absolute, else one made under
 * the cache folder and checked for owner and mode; empty when neither works.
 */
#include "platform/runtime_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "base/file_util.h"
#include "base/text.h"
#include "platform/system_folders.h"

namespace parlevox {
namespace {

bool IsPrivateFolder(const std::string& path) {
  struct stat info {};
  // lstat, not stat, so that a symbolic link is refused instead of followed to its target.
  if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return false;
  if ((info.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) return false;
  return true;
}

}  // namespace

std::string RuntimeFolder() {
  const char* folder = std::getenv("XDG_RUNTIME_DIR");
  if (folder != nullptr && folder[0] == '/') return StripTrailingSlashes(folder);
  const std::string cache = GetSystemFolder(SystemFolder::kProgramData);
  if (cache.empty()) return {};
  const std::string own = cache + "/Zelvan/runtime";
  if (!CreateDirectories(own, 0700) || !IsPrivateFolder(own)) return {};
  return own;
}

}  // namespace parlevox
