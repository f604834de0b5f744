#include "system/registry_key_values.h"

#include <filesystem>
#include <mutex>
#include <set>

#include "base/file_util.h"
#include "base/logging.h"
#include "system/registry_key_path.h"

namespace parlevox {
namespace {

namespace fs = std::filesystem;

// One line per corrupt file and process; the set stays small on purpose.
void LogCorruptOnce(const std::string& path) {
  static std::mutex lock;
  static std::set<std::string> logged;
  constexpr std::size_t kMaxRemembered = 256;
  {
    std::lock_guard guard(lock);
    if (logged.size() >= kMaxRemembered || !logged.insert(path).second) return;
  }
  LogLine("RegistryStore::LoadKeyValues: corrupt store file read as empty [%s]", path.c_str());
}

}  // namespace

std::string KeyValuesPath(const std::string& key_folder) {
  return key_folder + "/" + std::string(kRegistryReservedPrefix) + "values";
}

std::string KeyLockPath(const std::string& key_folder) {
  return key_folder + "/" + std::string(kRegistryReservedPrefix) + "lock";
}

bool LoadKeyValues(const std::string& key_folder, std::vector<RegistryValue>* values) {
  const std::string path = KeyValuesPath(key_folder);
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (status.type() == fs::file_type::not_found) {
    values->clear();
    return true;
  }
  if (error) return false;
  std::optional<std::vector<RegistryValue>> parsed;
  if (status.type() == fs::file_type::regular) {
    std::string text;
    const ReadFileResult read = ReadFileBounded(path, kMaxRegistryFileSize, &text);
    if (read == ReadFileResult::kOk) {
      parsed = ParseRegistryValues(text);
    } else if (read != ReadFileResult::kTooLarge) {
      return false;
    }
  }
  if (!parsed) {
    LogCorruptOnce(path);
    parsed.emplace();
  }
  *values = std::move(*parsed);
  return true;
}

}  // namespace parlevox
