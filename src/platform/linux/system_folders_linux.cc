/*
 * Resolves the user's base folders from environment variables, with defaults under the home
 * folder, or /tmp for temporary files, when a variable is unset or not absolute. The home folder
 * itself falls back from HOME to the user database. An empty string means that nothing was found.
 */
#include "platform/system_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "base/text.h"

namespace parlevox {
namespace {

// XDG variables count only when they hold an absolute path.
std::string AbsoluteVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return {};
  return value;
}

std::string UnderHome(const char* relative) {
  const std::string home = HomeFolder();
  // Without a home the result stays empty; joining anyway would name a folder at the root, such as
  // /.cache.
  return home.empty() ? std::string() : home + "/" + relative;
}

}  // namespace

std::string HomeFolder() {
  std::string home = AbsoluteVariable("HOME");
  if (home.empty()) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    // getpwuid_r returns 0 with a null result when the user has no entry, so both are tested.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir &&
        result->pw_dir[0] == '/') {
      home = result->pw_dir;
    }
  }
  return home.empty() ? home : StripTrailingSlashes(home);
}

std::string GetSystemFolder(SystemFolder folder) {
  std::string path;
  switch (folder) {
    case SystemFolder::kLocalAppData:
      path = AbsoluteVariable("XDG_DATA_HOME");
      if (path.empty()) path = UnderHome(".local/share");
      break;
    case SystemFolder::kRoamingAppData:
      path = AbsoluteVariable("XDG_CONFIG_HOME");
      if (path.empty()) path = UnderHome(".config");
      break;
    case SystemFolder::kProgramData:
      path = AbsoluteVariable("XDG_CACHE_HOME");
      if (path.empty()) path = UnderHome(".cache");
      break;
    case SystemFolder::kTemp:
      path = AbsoluteVariable("TMPDIR");
      if (path.empty()) path = "/tmp";
      break;
  }
  return path.empty() ? path : StripTrailingSlashes(path);
}

std::string GetModulePath() {
  std::vector<char> buffer(4096);
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink cuts a long path off silently and adds no terminator, so a length that fills the
  // buffer counts as failure.
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return {};
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

}  // namespace parlevox
