// The embedded settings file takes the application's settings name once, and
// never replaces what is there.
#include "installation/settings_migration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "base/logging.h"
#include "log/log_file.h"
#include "support/process_runner.h"
#include "support/scoped_main_logger.h"
#include "support/temp_home.h"
#include "system/folders.h"

namespace parlevox::testing {
namespace {

namespace fs = std::filesystem;
using LogLines = std::vector<std::string>;

constexpr char kStarted[] = "SETTINGS_MIGRATION Migration embedded parlevox settings started";

class SettingsMigrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = DataDirectory();
    embedded_ = data_ + "win_settings_embedded.xml";
    target_ = data_ + "win_settings.xml";
  }
  // The messages logged since the last call, without their time stamps.
  LogLines NewLines() {
    FlushLog();
    const std::string log = ReadFileText(home_.root() + "/run.log");
    std::istringstream fresh(log.substr(std::min(seen_, log.size())));
    seen_ = log.size();
    LogLines lines;
    for (std::string line; std::getline(fresh, line);) lines.push_back(line.substr(24, line.size() - 25));
    return lines;
  }

  TempHome home_;
  std::string data_, embedded_, target_;
  std::size_t seen_ = 0;
  ScopedMainLogger main_logger_{std::make_shared<Logger>(home_.root() + "/run")};
};

TEST_F(SettingsMigrationTest, MovesTheEmbeddedFileOnceAndThenStops) {
  WriteFileText(embedded_, "<embedded/>");
  RunSettingsMigration();
  EXPECT_FALSE(fs::exists(embedded_));
  EXPECT_EQ(ReadFileText(target_), "<embedded/>");
  EXPECT_EQ(NewLines(), (LogLines{kStarted, "SETTINGS_MIGRATION Migration finished successfully"}));
  RunSettingsMigration();
  EXPECT_EQ(NewLines(), (LogLines{kStarted, "SETTINGS_MIGRATION Error: embedded Parlevox settings file ('" + embedded_ +
                                                "') doesn't exist"}));
  EXPECT_EQ(ReadFileText(target_), "<embedded/>");
}

TEST_F(SettingsMigrationTest, NeverReplacesAnExistingTarget) {
  struct Case {
    const char* name;
    std::function<void()> make_target;
  };
  const Case cases[] = {
      {"a file", [this] { WriteFileText(target_, "<mine/>"); }},
      {"a dangling link", [this] { fs::create_symlink(data_ + "nowhere", target_); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(target_);
    WriteFileText(embedded_, "<embedded/>");
    c.make_target();
    RunSettingsMigration();
    EXPECT_EQ(ReadFileText(embedded_), "<embedded/>");
    EXPECT_EQ(NewLines(), (LogLines{kStarted,
                                    "SETTINGS_MIGRATION Target settings file exists already. Migration was "
                                    "stopped."}));
  }
  EXPECT_FALSE(fs::exists(data_ + "nowhere"));
}

TEST_F(SettingsMigrationTest, AMissingFolderEndsWithALine) {
  RunSettingsMigration("");
  EXPECT_EQ(NewLines(), (LogLines{kStarted, "SETTINGS_MIGRATION Error: application data folder ('') doesn't exist"}));
  const std::string missing = home_.root() + "/missing/";
  RunSettingsMigration(missing);
  EXPECT_EQ(NewLines(), (LogLines{kStarted, "SETTINGS_MIGRATION Error: application data folder ('" + missing +
                                                "') doesn't exist"}));
}

TEST_F(SettingsMigrationTest, AFailedRenameIsLoggedWithItsCode) {
  WriteFileText(embedded_, "<embedded/>");
  // An immutable file cannot be renamed, not even by root.
  if (RunProcess({"/usr/bin/chattr", "+i", embedded_}).exit_code != 0) GTEST_SKIP() << "chattr +i not supported here";
  RunSettingsMigration();
  RunProcess({"/usr/bin/chattr", "-i", embedded_});
  EXPECT_EQ(NewLines(),
            (LogLines{kStarted, "SETTINGS_MIGRATION Error: settings file can't be renamed. GetLastError()=1"}));
  EXPECT_FALSE(fs::exists(target_));
  EXPECT_EQ(ReadFileText(embedded_), "<embedded/>");
}

}  // namespace
}  // namespace parlevox::testing
