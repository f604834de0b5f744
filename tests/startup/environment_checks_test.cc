/*
 * Tests the startup checks against made-up Windows versions: the age of crypt32.dll on Windows 7,
 * the version comparisons and the refusal to run on Vista. FakeWindowsVersions supplies the system
 * and library versions and notes which libraries were read, so a test can also prove that nothing
 * was read. The crypt32 tests compare the verdict with the lines added to the log and the events
 * in the shared TelemetryCollector. An empty system version stands for a platform other than
 * Windows and counts as new enough.
 */
#include "startup/environment_checks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "base/logging.h"
#include "log/log_file.h"
#include "startup/entry.h"
#include "support/fake_windows_versions.h"
#include "support/process_runner.h"
#include "support/scoped_environment.h"
#include "support/scoped_main_logger.h"
#include "support/scoped_telemetry_collector.h"
#include "support/temp_home.h"
#include "telemetry/telemetry_collector.h"

namespace parlevox::testing {
namespace {

// The fields are major, minor, service pack and build.
constexpr WindowsVersion kVista{6, 0, 2, 6002};
constexpr WindowsVersion kWindows7{6, 1, 0, 7600};
constexpr WindowsVersion kWindows7Sp1{6, 1, 1, 7601};
constexpr WindowsVersion kWindows8{6, 2, 0, 9200};
constexpr WindowsVersion kWindows81{6, 3, 0, 9600};
constexpr WindowsVersion kWindows10{10, 0, 0, 19045};
constexpr WindowsVersion kXp{5, 1, 3, 2600};

class EnvironmentChecksTest : public ::testing::Test {
 protected:
  // Flushes first, since lines still buffered would be missing from the file. The logger gets its
  // path without the extension, hence "/run" there and "/run.log" here.
  std::string Log() const {
    FlushLog();
    return ReadFileText(home_.root() + "/run.log");
  }

  ScopedTelemetryCollector telemetry_;
  // Must stay declared before main_logger_, whose initializer takes the log path from it.
  // Destruction runs in reverse, so the logger goes first.
  TempHome home_;
  ScopedMainLogger main_logger_{std::make_shared<Logger>(home_.root() + "/run")};
};

// A library older than 6.1.7601.18741 is outdated. Parts are compared from the left and the first
// difference decides: 40000 reads as 40000 - 65536 = -25536, so 6.1.7601.40000 is old, yet
// 6.1.7602.40000 passes because 7602 already exceeds 7601. An unreadable version passes too, but
// is logged and counted.
TEST_F(EnvironmentChecksTest, Crypt32VersionRulesOnWindows7) {
  const struct {
    WindowsVersion system;
    std::optional<FileVersion> crypt32;
    bool current;
    const char* log_line;  // nullptr: nothing logged
    int event;             // 0: nothing counted
  } cases[] = {
      {kWindows7Sp1, FileVersion{6, 1, 7601, 18740}, false, "Windows 7, old crypt32.dll version 6.1.7601.18740", 78893},
      {kWindows7Sp1, FileVersion{6, 1, 7601, 18741}, true, nullptr, 0},
      {kWindows7Sp1, FileVersion{6, 1, 7601, 24000}, true, nullptr, 0},
      {kWindows7Sp1, FileVersion{6, 1, 7600, 30000}, false, "Windows 7, old crypt32.dll version 6.1.7600.30000", 78893},
      {kWindows7Sp1, FileVersion{6, 1, 7602, 0}, true, nullptr, 0},
      {kWindows7Sp1, FileVersion{6, 0, 9999, 65535}, false, "Windows 7, old crypt32.dll version 6.0.9999.65535", 78893},
      {kWindows7Sp1, FileVersion{5, 65535, 65535, 65535}, false,
       "Windows 7, old crypt32.dll version 5.65535.65535.65535", 78893},
      {kWindows7Sp1, FileVersion{6, 2, 0, 0}, true, nullptr, 0},
      {kWindows7Sp1, FileVersion{7, 0, 0, 0}, true, nullptr, 0},
      // Each part compares as a signed 16-bit number: above 32767 is negative.
      {kWindows7Sp1, FileVersion{6, 1, 7601, 40000}, false, "Windows 7, old crypt32.dll version 6.1.7601.40000", 78893},
      {kWindows7Sp1, FileVersion{6, 1, 40000, 65535}, false, "Windows 7, old crypt32.dll version 6.1.40000.65535",
       78893},
      {kWindows7Sp1, FileVersion{6, 1, 7601, 32767}, true, nullptr, 0},
      {kWindows7Sp1, FileVersion{6, 40000, 9999, 9999}, false, "Windows 7, old crypt32.dll version 6.40000.9999.9999",
       78893},
      {kWindows7Sp1, FileVersion{40000, 9, 9999, 9999}, false, "Windows 7, old crypt32.dll version 40000.9.9999.9999",
       78893},
      {kWindows7Sp1, FileVersion{6, 1, 7602, 40000}, true, nullptr, 0},
      {kWindows7, FileVersion{6, 1, 7600, 16385}, false, "Windows 7, old crypt32.dll version 6.1.7600.16385", 78893},
      {kWindows7Sp1, std::nullopt, true, "Windows 7, can not get crypt32.dll version", 78894},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log_line ? c.log_line : "current");
    // Drops the events of the previous case; otherwise the check for exactly one item would fail.
    TelemetryCollector::Instance().Clear();
    // The log keeps growing across the cases, so its length is noted and only the text added after
    // it is examined.
    const std::size_t log_size = Log().size();
    const FakeWindowsVersions versions(c.system, c.crypt32);
    EXPECT_EQ(IsWindows7Crypt32Current(versions), c.current);
    EXPECT_EQ(versions.reads, std::vector<std::string>{"crypt32.dll"});
    const std::string new_lines = Log().substr(log_size);
    if (c.log_line) {
      EXPECT_NE(new_lines.find(std::string(c.log_line) + "\r\n"), std::string::npos) << new_lines;
    } else {
      EXPECT_EQ(new_lines, "");
    }
    const TelemetryChunk items = TelemetryCollector::Instance().Items();
    if (c.event != 0) {
      // These two stop the test before at() could throw on a missing key.
      ASSERT_EQ(items.size(), 1u);
      ASSERT_TRUE(items.count(std::to_string(c.event)));
      EXPECT_EQ(items.at(std::to_string(c.event))->count, 1u);
    } else {
      EXPECT_TRUE(items.empty());
    }
  }
}

// The library version offered would fail the check, so a pass together with an empty read list
// shows that systems other than 6.1 are let through before any library is read.
TEST_F(EnvironmentChecksTest, OtherSystemsPassWithoutReadingTheLibrary) {
  const std::optional<WindowsVersion> systems[] = {kWindows8, kWindows81, kWindows10, kVista, kXp, std::nullopt};
  for (const auto& system : systems) {
    const FakeWindowsVersions versions(system, FileVersion{6, 1, 7600, 1});  // would be outdated if read
    EXPECT_TRUE(IsWindows7Crypt32Current(versions)) << (system ? system->major * 10 + system->minor : -1);
    EXPECT_TRUE(versions.reads.empty());
  }
  // The real version source must pass as well, without a log line or an event.
  EXPECT_TRUE(IsWindows7Crypt32Current(SystemWindowsVersionSource()));
  EXPECT_TRUE(TelemetryCollector::Instance().Items().empty());
  EXPECT_EQ(Log().find("crypt32"), std::string::npos);
}

// Major decides first, then minor, then service pack. Windows 10 passes 6.2 because 10 exceeds 6,
// whatever the minor; Windows 7 without a service pack fails 6.1 SP1 only on the last part.
// Without a Windows version even 99.0 is met.
TEST(WindowsVersionTest, ComparesMajorMinorAndServicePack) {
  const struct {
    std::optional<WindowsVersion> system;
    int major, minor, service_pack;
    bool at_least;
  } cases[] = {
      {kWindows10, 10, 0, 0, true},   {kWindows10, 6, 2, 0, true},   {kWindows10, 6, 1, 0, true},
      {kWindows10, 10, 1, 0, false},  {kWindows81, 6, 3, 0, true},   {kWindows81, 10, 0, 0, false},
      {kWindows8, 6, 2, 0, true},     {kWindows8, 6, 3, 0, false},   {kWindows7, 6, 1, 0, true},
      {kWindows7, 6, 1, 1, false},    {kWindows7Sp1, 6, 1, 1, true}, {kWindows7, 6, 2, 0, false},
      {kVista, 6, 1, 0, false},       {kVista, 6, 0, 2, true},       {kVista, 6, 0, 3, false},
      {kXp, 6, 1, 0, false},          {kXp, 5, 1, 3, true},          {std::nullopt, 6, 1, 0, true},
      {std::nullopt, 99, 0, 0, true},
  };
  for (const auto& c : cases) {
    const FakeWindowsVersions versions(c.system, std::nullopt);
    EXPECT_EQ(IsWindowsVersionAtLeast(versions, c.major, c.minor, c.service_pack), c.at_least)
        << (c.system ? std::to_string(c.system->major) + "." + std::to_string(c.system->minor) : "not Windows")
        << " vs " << c.major << "." << c.minor << " sp" << c.service_pack;
  }
}

// Minor and service pack play no part: 5.2 is refused and 6.0 accepted.
TEST(WindowsVersionTest, VistaOrLaterMeansMajorAboveFive) {
  const struct {
    std::optional<WindowsVersion> system;
    bool vista_or_later;
  } cases[] = {
      {WindowsVersion{5, 0, 4, 2195}, false},
      {kXp, false},
      {WindowsVersion{5, 2, 2, 3790}, false},
      {kVista, true},
      {kWindows7, true},
      {kWindows10, true},
      {std::nullopt, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsVistaOrLater(FakeWindowsVersions(c.system, std::nullopt)), c.vista_or_later)
        << (c.system ? c.system->major * 10 + c.system->minor : -1);
  }
  // These two use the real system, so they hold only where the tests run on something other than
  // Windows.
  EXPECT_TRUE(IsVistaOrLater());
  EXPECT_FALSE(IsWindows(SystemWindowsVersionSource()));
}

TEST(WindowsVersionTest, VistaIsRefusedBeforeAnythingIsCreated) {
  TempHome home;
  // With both display variables unset, a run that got past the version check would find no display
  // to open a window on.
  const ScopedEnvironmentVariable display("DISPLAY", std::nullopt);
  const ScopedEnvironmentVariable wayland("WAYLAND_DISPLAY", std::nullopt);
  const ScopedTelemetryCollector telemetry;
  const FakeWindowsVersions vista(kVista, std::nullopt);
  EXPECT_EQ(RunEntry({"/opt/ParlevoxSetup", "-silent"}, vista), 1);
  // No data folder, no log, no registry store, no events.
  for (const std::string& folder : {home.data_home(), home.config_home(), home.cache_home(), home.hklm_dir()}) {
    EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
  }
  // Unlike the folders above, this one exists already, so it is checked for being empty; is_empty
  // would throw on a missing path.
  EXPECT_TRUE(std::filesystem::is_empty(home.runtime_dir()));
  EXPECT_TRUE(TelemetryCollector::Instance().Items().empty());
}

}  // namespace
}  // namespace parlevox::testing
