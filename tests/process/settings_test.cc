/*
 * Checks how the settings file is read: values in it replace the defaults one key at a time, and a
 * missing or malformed file leaves the defaults in force with a problem text to report. Most cases
 * call LoadSettingsFile directly; one starts the built program to see the problem reach stderr and
 * the log. The last compares the README with the settings table.
 */
#include "system/settings.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/process_runner.h"
#include "support/temp_home.h"

namespace parlevox::testing {
namespace {

TEST(SettingsTest, FileOverridesDefaultsKeyByKey) {
  TempHome home;
  const std::string path = home.root() + "/settings.ini";
  WriteFileText(path,
                "[tracker]\nbase_url = https://127.0.0.1:4443/click/dtype=zharbor3\n"
                "[tls]\npinned_issuer_keys = AB01 , cd02,\npinned_server_key = EF03\n"
                "[oauth]\nclient_secret = s3cret\n");
  const LoadedSettings loaded = LoadSettingsFile(path);
  EXPECT_EQ(loaded.result, SettingsLoadResult::kLoaded);
  EXPECT_EQ(loaded.settings.tracker_base_url, "https://127.0.0.1:4443/click/dtype=zharbor3");
  // The list is split at commas, blanks around an entry are dropped, the trailing comma adds no
  // empty entry, and the keys are turned to lower case: "AB01 , cd02," gives "ab01" and "cd02".
  EXPECT_EQ(loaded.settings.tls_pinned_issuer_keys, (std::vector<std::string>{"ab01", "cd02"}));
  EXPECT_EQ(loaded.settings.tls_pinned_server_key, "ef03");
  EXPECT_EQ(loaded.settings.oauth_client_secret, "s3cret");
  // A key the file does not mention keeps its default.
  EXPECT_EQ(loaded.settings.distribution_base_url, Settings::Defaults().distribution_base_url);
}

TEST(SettingsTest, MissingOrMalformedFileGivesDefaultsAndAProblem) {
  TempHome home;
  const std::string malformed = home.root() + "/bad.ini";
  // The section bracket on the first line is never closed. The base_url below it must not be taken
  // over, so a bad file cannot end up half applied to that key.
  WriteFileText(malformed, "[tracker\nbase_url = x\n[oauth]\nclient_secret = s3cret\n");
  for (const auto& [path, result] : {std::pair{home.root() + "/absent.ini", SettingsLoadResult::kFileMissing},
                                     std::pair{malformed, SettingsLoadResult::kFileMalformed}}) {
    const LoadedSettings loaded = LoadSettingsFile(path);
    EXPECT_EQ(loaded.result, result);
    EXPECT_EQ(loaded.settings.tracker_base_url, Settings::Defaults().tracker_base_url);
    // The problem text has to name the file, so that a user can tell which path was tried.
    EXPECT_NE(loaded.problem.find(path), std::string::npos) << loaded.problem;
  }
  EXPECT_EQ(LoadSettingsFile("").result, SettingsLoadResult::kDefaults);
}

TEST(SettingsTest, ProgramReportsABadFileOnStderrAndInTheLogWithoutSecrets) {
  TempHome home;
  const std::string malformed = home.root() + "/bad.ini";
  // The secret stands before the broken line, so it would show up if the report quoted the file's
  // content.
  WriteFileText(malformed, "[oauth]\nclient_secret = s3cret\n[broken\n");
  auto environment = home.environment();
  environment["PARLEVOX_SETUP_SETTINGS"] = malformed;
  // The exit code is left open, because -retranslate has no installed application to start here;
  // only a crash by SIGSEGV is ruled out.
  const ProcessResult run = RunProcess({BuiltProgram("ParlevoxSetup"), "-retranslate"}, environment);
  EXPECT_NE(run.signal, SIGSEGV);
  EXPECT_NE(run.err.find("Settings: malformed file"), std::string::npos) << run.err;
  const std::string log = ReadFileText(home.log_path());
  EXPECT_NE(log.find("Settings: malformed file"), std::string::npos) << log;
  EXPECT_EQ((run.err + log).find("s3cret"), std::string::npos);

  environment["PARLEVOX_SETUP_SETTINGS"] = home.root() + "/absent.ini";
  const ProcessResult missing = RunProcess({BuiltProgram("ParlevoxSetup"), "-retranslate"}, environment);
  EXPECT_NE(missing.err.find("Settings: file not found"), std::string::npos) << missing.err;
}

// README.md lists the keys of settings.def, in its order: nothing is documented
// that the program does not read, and nothing read goes undocumented.
TEST(SettingsTest, ReadmeListsEveryKeyOfTheTable) {
  const std::string readme = ReadFileText(std::string(PARLEVOX_SOURCE_DIR) + "/README.md");
  const std::size_t section = readme.find("## Settings");
  ASSERT_NE(section, std::string::npos);
  // The search starts at the heading, so an ini block earlier in the README is not picked up. The
  // 7 below is the length of the opening fence with its line break.
  const std::size_t begin = readme.find("```ini\n", section);
  const std::size_t end = readme.find("```", begin + 7);
  ASSERT_NE(begin, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  std::vector<std::string> documented;
  std::istringstream lines(readme.substr(begin + 7, end - begin - 7));
  std::string current_section;
  // Builds "section.key" names: a line "[tls]" followed by "pinned_server_key = ..." gives
  // "tls.pinned_server_key". Lines that are neither a section nor contain " = " are skipped, so a
  // key written without the blanks would count as undocumented.
  for (std::string line; std::getline(lines, line);) {
    if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
      current_section = line.substr(1, line.size() - 2);
    } else if (const std::size_t equals = line.find(" = "); equals != std::string::npos) {
      documented.push_back(current_section + "." + line.substr(0, equals));
    }
  }
  std::vector<std::string> table;
  for (const SettingDescription& setting : SettingsTable()) {
    table.push_back(std::string(setting.section) + "." + setting.key);
  }
  // Comparing the vectors checks the order as well as the names.
  EXPECT_EQ(documented, table);
}

}  // namespace
}  // namespace parlevox::testing
