/*
 * Finds the values file of a key folder, loads it into a list and moves it aside when its content
 * cannot be used. The loader and the keep-aside step take no lock themselves, so code that goes on
 * to replace the file must hold the key's lock across all of it. A mutex-guarded set shared by the
 * process limits how often a corrupt file is logged.
 */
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
    // Once 256 paths are remembered, further corrupt files go unlogged, which bounds the memory
    // used.
    if (logged.size() >= kMaxRemembered || !logged.insert(path).second) return;
  }
  LogLine("RegistryStore::LoadKeyValues: corrupt store file not read [%s]", path.c_str());
}

}  // namespace

std::string KeyValuesPath(const std::string& key_folder) {
  return key_folder + "/" + std::string(kRegistryReservedPrefix) + "values";
}

std::string KeyLockPath(const std::string& key_folder) {
  return key_folder + "/" + std::string(kRegistryReservedPrefix) + "lock";
}

KeyValuesLoad LoggingLoadKeyValues(const std::string& key_folder, std::vector<RegistryValue>* values) {
  values->clear();
  const std::string path = KeyValuesPath(key_folder);
  std::error_code error;
  // Links are not followed, so a link in place of the file, even a dangling one, counts as
  // corrupt.
  const fs::file_status status = fs::symlink_status(path, error);
  // Tested before the error code, which the library may set for a missing file too.
  if (status.type() == fs::file_type::not_found) return KeyValuesLoad::kOk;
  if (error) return KeyValuesLoad::kFailed;
  std::optional<std::vector<RegistryValue>> parsed;
  if (status.type() == fs::file_type::regular) {
    std::string text;
    const ReadFileResult read = ReadFileBounded(path, kMaxRegistryFileSize, &text);
    if (read == ReadFileResult::kOk) {
      parsed = ParseRegistryValues(text);
    } else if (read != ReadFileResult::kTooLarge) {
      return KeyValuesLoad::kFailed;
    }
  }
  if (!parsed) {
    LogCorruptOnce(path);
    return KeyValuesLoad::kCorrupt;
  }
  *values = std::move(*parsed);
  return KeyValuesLoad::kOk;
}

std::string LoggingKeepCorruptValuesFile(const std::string& key_folder) {
  constexpr int kMaxCopies = 100;
  const std::string path = KeyValuesPath(key_folder);
  const std::string base = key_folder + "/" + std::string(kRegistryReservedPrefix) + "values.corrupt";
  for (int copy = 1; copy <= kMaxCopies; ++copy) {
    const std::string kept = copy == 1 ? base : base + "-" + std::to_string(copy);
    std::error_code error;
    // A rename would silently replace an existing file, so a name that is taken, or whose check
    // fails, is skipped.
    if (fs::symlink_status(kept, error).type() != fs::file_type::not_found) continue;
    fs::rename(path, kept, error);
    if (error) break;
    LogLine("RegistryStore: corrupt store file kept before it is replaced [%s] [%s]", path.c_str(), kept.c_str());
    return kept;
  }
  LogLine("RegistryStore: corrupt store file cannot be kept aside; key left unchanged [%s]", path.c_str());
  return {};
}

}  // namespace parlevox
