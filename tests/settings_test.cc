/*
 * Checks how a settings file turns into a LoadedSettings, first by calling LoadSettingsFile
 * directly, then by running the built program with the path in PARLEVOX_SETUP_SETTINGS. Each test
 * has a TempHome of its own and writes its files there before the load or run that reads them. The
 * program's run log is read back from that same home, so its output can be checked along with
 * stderr.
 */
#include "system/settings.h"

#include <gtest/gtest.h>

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
  // "AB01 , cd02," gives two lowercase keys: the space before the comma is dropped and the
  // trailing comma adds no empty third entry.
  EXPECT_EQ(loaded.settings.tls_pinned_issuer_keys, (std::vector<std::string>{"ab01", "cd02"}));
  EXPECT_EQ(loaded.settings.tls_pinned_server_key, "ef03");
  EXPECT_EQ(loaded.settings.oauth_client_secret, "s3cret");
  // The file has no such key, so the default has to survive the load.
  EXPECT_EQ(loaded.settings.distribution_base_url, Settings::Defaults().distribution_base_url);
}

TEST(SettingsTest, MissingOrMalformedFileGivesDefaultsAndAProblem) {
  TempHome home;
  const std::string malformed = home.root() + "/bad.ini";
  // The base_url below the broken header must not come through as "x".
  WriteFileText(malformed, "[tracker\nbase_url = x\n[oauth]\nclient_secret = s3cret\n");
  for (const auto& [path, result] : {std::pair{home.root() + "/absent.ini", SettingsLoadResult::kFileMissing},
                                     std::pair{malformed, SettingsLoadResult::kFileMalformed}}) {
    const LoadedSettings loaded = LoadSettingsFile(path);
    EXPECT_EQ(loaded.result, result);
    EXPECT_EQ(loaded.settings.tracker_base_url, Settings::Defaults().tracker_base_url);
    EXPECT_NE(loaded.problem.find(path), std::string::npos) << loaded.problem;
  }
  EXPECT_EQ(LoadSettingsFile("").result, SettingsLoadResult::kDefaults);
}

TEST(SettingsTest, ProgramReportsABadFileOnStderrAndInTheLogWithoutSecrets) {
  TempHome home;
  const std::string malformed = home.root() + "/bad.ini";
  // The secret stands on a well-formed line ahead of the broken header, so an error report that
  // quoted what was read so far would expose it.
  WriteFileText(malformed, "[oauth]\nclient_secret = s3cret\n[broken\n");
  auto environment = home.environment();
  environment["PARLEVOX_SETUP_SETTINGS"] = malformed;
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

}  // namespace
}  // namespace parlevox::testing
