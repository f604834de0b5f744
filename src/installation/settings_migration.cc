/*
 * Renames one settings file to another inside a folder, checking folder, source and target in that
 * order. Each check that fails logs its reason and returns, so the move is reached only with a
 * source present and no target seen.
 */
#include "installation/settings_migration.h"

#include <filesystem>

#include "base/logging.h"
#include "platform/file_move.h"
#include "system/folders.h"

namespace parlevox {
namespace {

// Looks at the entry itself without following it, so a dangling link counts as existing. An empty
// path counts as missing, which stops a run with an unknown data folder at its first check.
bool Exists(const std::string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

}  // namespace

void RunSettingsMigration() { RunSettingsMigration(DataDirectory()); }

void RunSettingsMigration(const std::string& data_directory) {
  const std::string embedded = data_directory + "win_settings_embedded.xml";
  const std::string target = data_directory + "win_settings.xml";
  LogLine("SETTINGS_MIGRATION Migration embedded parlevox settings started");
  if (!Exists(data_directory)) {
    LogLine("SETTINGS_MIGRATION Error: application data folder ('%s') doesn't exist", data_directory.c_str());
    return;
  }
  if (!Exists(embedded)) {
    LogLine("SETTINGS_MIGRATION Error: embedded Parlevox settings file ('%s') doesn't exist", embedded.c_str());
    return;
  }
  if (Exists(target)) {
    LogLine("SETTINGS_MIGRATION Target settings file exists already. Migration was stopped.");
    return;
  }
  if (const int error = MoveFileNoReplace(embedded, target); error != 0) {
    LogLine("SETTINGS_MIGRATION Error: settings file can't be renamed. GetLastError()=%d", error);
    return;
  }
  LogLine("SETTINGS_MIGRATION Migration finished successfully");
}

}  // namespace parlevox
