// Deployment settings: compiled-in defaults, overridden by the INI file named
// in PARLEVOX_SETUP_SETTINGS. The settings themselves are listed once, in
// settings.def.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace parlevox {

enum class SettingKind { kText, kSecret, kLowerText, kLowerList };

template <SettingKind kind>
struct SettingValue {
  using Type = std::string;
};
template <>
struct SettingValue<SettingKind::kLowerList> {
  using Type = std::vector<std::string>;
};

struct Settings {
#define PARLEVOX_SETTING(section, key, member, kind, fallback) SettingValue<SettingKind::kind>::Type member;
#include "system/settings.def"
#undef PARLEVOX_SETTING

  // The compiled-in values.
  static Settings Defaults();
};

// One row of settings.def.
struct SettingDescription {
  const char* section;
  const char* key;
  SettingKind kind;
};
std::span<const SettingDescription> SettingsTable();

enum class SettingsLoadResult { kDefaults, kLoaded, kFileMissing, kFileMalformed };

struct LoadedSettings {
  Settings settings;
  SettingsLoadResult result = SettingsLoadResult::kDefaults;
  std::string problem;  // a one-line description when the file was not used
};

// Reads the INI file over the defaults; never throws. An empty path gives the defaults.
LoadedSettings LoadSettingsFile(const std::string& path);

// The process-wide settings, loaded once from PARLEVOX_SETUP_SETTINGS on first
// use. A problem with the file is reported once, on stderr and in the run log.
const Settings& GetSettings();
// Replaces the process-wide settings; for tests, while no other thread reads them.
void SetSettingsForTesting(const Settings& settings);

}  // namespace parlevox
