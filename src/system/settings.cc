/*
 * Builds the process's settings from compiled-in defaults and an optional INI file. settings.def
 * is included several times with different meanings of PARLEVOX_SETTING, which yields the
 * defaults, the file lookup and the table from one list, so a new row reaches all of them.
 * GetSettings loads on first use behind a once flag and hands out one shared object;
 * LoadSettingsFile works on its own result and leaves that object alone.
 */
#include "system/settings.h"

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "base/logging.h"
#include "base/text.h"
#include "settings_defaults.h"

namespace parlevox {
namespace {

void Assign(SettingKind kind, std::string_view text, std::string* target) {
  const std::string_view trimmed = TrimWhitespace(text);
  *target = kind == SettingKind::kLowerText ? AsciiToLower(trimmed) : std::string(trimmed);
}

void Assign(SettingKind, std::string_view text, std::vector<std::string>* target) {
  std::vector<std::string> items = SplitAndTrim(text, ',');
  for (std::string& item : items) item = AsciiToLower(item);
  *target = std::move(items);
}

// A key absent from the file leaves the default in place; one present with empty text replaces it.
void ApplyTree(const boost::property_tree::ptree& tree, Settings* settings) {
#define PARLEVOX_SETTING(section, key, member, kind, fallback)          \
  if (auto value = tree.get_optional<std::string>(#section "." #key)) { \
    Assign(SettingKind::kind, *value, &settings->member);               \
  }
#include "system/settings.def"
#undef PARLEVOX_SETTING
}

constexpr SettingDescription kSettingsTable[] = {
#define PARLEVOX_SETTING(section, key, member, kind, fallback) {#section, #key, SettingKind::kind},
#include "system/settings.def"
#undef PARLEVOX_SETTING
};

Settings LoadProcessSettings() {
  const char* path = std::getenv("PARLEVOX_SETUP_SETTINGS");
  LoadedSettings loaded = LoadSettingsFile(path ? path : "");
  if (!loaded.problem.empty()) {
    std::fprintf(stderr, "%s\n", loaded.problem.c_str());
    LogLine("%s", loaded.problem.c_str());
  }
  return std::move(loaded.settings);
}

std::once_flag loaded_once;
Settings& ProcessSettings() {
  static Settings settings;
  return settings;
}

}  // namespace

Settings Settings::Defaults() {
  Settings settings;
#define PARLEVOX_SETTING(section, key, member, kind, fallback) \
  Assign(SettingKind::kind, PARLEVOX_DEFAULT_##member, &settings.member);
#include "system/settings.def"
#undef PARLEVOX_SETTING
  return settings;
}

std::span<const SettingDescription> SettingsTable() { return kSettingsTable; }

LoadedSettings LoadSettingsFile(const std::string& path) {
  LoadedSettings loaded;
  loaded.settings = Settings::Defaults();
  if (path.empty()) return loaded;
  std::error_code error;
  // A directory or a failed check is reported as a missing file too.
  if (!std::filesystem::is_regular_file(path, error)) {
    loaded.result = SettingsLoadResult::kFileMissing;
    loaded.problem = "Settings: file not found, using defaults [" + path + "]";
    return loaded;
  }
  // An exception may come after some members were already set, so the handler restores all
  // defaults: the file counts as a whole or not at all.
  try {
    boost::property_tree::ptree tree;
    boost::property_tree::ini_parser::read_ini(path, tree);
    ApplyTree(tree, &loaded.settings);
    loaded.result = SettingsLoadResult::kLoaded;
  } catch (const std::exception& e) {
    // The parser's message names the file and line only, never a value.
    loaded.settings = Settings::Defaults();
    loaded.result = SettingsLoadResult::kFileMalformed;
    loaded.problem = std::string("Settings: malformed file, using defaults [") + e.what() + "]";
  }
  return loaded;
}

const Settings& GetSettings() {
  std::call_once(loaded_once, [] { ProcessSettings() = LoadProcessSettings(); });
  return ProcessSettings();
}

void SetSettingsForTesting(const Settings& settings) {
  // Uses up the once flag, so that a later GetSettings does not load the file over the test
  // values.
  std::call_once(loaded_once, [] {});
  ProcessSettings() = settings;
}

}  // namespace parlevox
