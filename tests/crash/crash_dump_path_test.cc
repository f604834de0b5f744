/*
 * Checks the path a crash dump gets: the data folder, then the program's file name, the build and
 * the time in seconds, or a UUID name where that cannot be used. Prepare takes everything but the
 * time; Format and FormatWithUuid then fill a Text, and return false while there is no folder.
 */
#include "crash/crash_dump_path.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace parlevox::testing {
namespace {

constexpr char kUuid[] = "{0A1B2C3D-0000-4000-8000-00000000ABCD}";
constexpr std::int64_t kTime = 1700000000;

struct NameCase {
  // Becomes the end of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* label;
  std::string program_path;
  // Without a build the UUID name is expected.
  std::optional<int> build;
  std::string expected_name;  // under the folder
};

class CrashDumpPathTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(CrashDumpPathTest, NameFromProgramBuildAndTime) {
  const NameCase& c = GetParam();
  CrashDumpPath dump_path;
  // The folder is given with its closing slash; the expected path adds no separator.
  dump_path.Prepare("/home/u/.local/share/Zelvan/Zelvan.Parlevox/", c.program_path, c.build, kUuid);
  CrashDumpPath::Text path;
  ASSERT_TRUE(dump_path.Format(kTime, &path));
  EXPECT_EQ(path.view(), "/home/u/.local/share/Zelvan/Zelvan.Parlevox/" + c.expected_name);
}

// The ending "-1660-1700000000.dmp" has 20 characters, so this name would reach 260, past the
// limit of 255. The just_fits case uses 235 and lands on 255 exactly.
const std::string kLongName(240, 'p');

INSTANTIATE_TEST_SUITE_P(
    Cases, CrashDumpPathTest,
    ::testing::Values(NameCase{"program", "/opt/zelvan/ParlevoxSetup", 1660, "ParlevoxSetup-1660-1700000000.dmp"},
                      NameCase{"dots_and_blanks", "/tmp/My Downloads/ParlevoxSetup (2).bin", 7,
                               "ParlevoxSetup (2).bin-7-1700000000.dmp"},
                      NameCase{"bare_name", "ParlevoxSetup", 1660, "ParlevoxSetup-1660-1700000000.dmp"},
                      NameCase{"no_file_name", "", 1660, "zhb-1660-1700000000.dmp"},
                      NameCase{"no_version", "/opt/zelvan/ParlevoxSetup", std::nullopt, std::string(kUuid) + ".dmp"},
                      // A name past the file-name limit would not be created: the UUID name instead.
                      NameCase{"too_long", "/opt/" + kLongName, 1660, std::string(kUuid) + ".dmp"},
                      NameCase{"just_fits", "/opt/" + std::string(255 - 20, 'q'), 1660,
                               std::string(255 - 20, 'q') + "-1660-1700000000.dmp"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return info.param.label; });

TEST(CrashDumpPathStateTest, NoDataFolderNoDump) {
  CrashDumpPath dump_path;
  CrashDumpPath::Text path;
  EXPECT_FALSE(dump_path.Format(kTime, &path));  // never prepared
  dump_path.Prepare("", "/opt/ParlevoxSetup", 1660, kUuid);
  EXPECT_FALSE(dump_path.Format(kTime, &path));
  EXPECT_FALSE(dump_path.FormatWithUuid(&path));
  // A failed call leaves no partial path behind.
  EXPECT_TRUE(path.empty());
}

TEST(CrashDumpPathStateTest, TheUuidNameWhenTheTimedOneIsTaken) {
  CrashDumpPath dump_path;
  dump_path.Prepare("/d/", "/opt/ParlevoxSetup", 1660, kUuid);
  CrashDumpPath::Text path;
  // A build is set, so Format would give the timed name here; FormatWithUuid does not look at it.
  ASSERT_TRUE(dump_path.FormatWithUuid(&path));
  EXPECT_EQ(path.view(), std::string("/d/") + kUuid + ".dmp");
}

TEST(CrashDumpPathStateTest, PreparingAgainReplacesEverything) {
  CrashDumpPath dump_path;
  dump_path.Prepare("/a/", "/opt/First", 1, kUuid);
  // The second call has no build, so a build kept from the first would show as a timed name.
  dump_path.Prepare("/b/", "/opt/Second", std::nullopt, "{U}");
  CrashDumpPath::Text path;
  ASSERT_TRUE(dump_path.Format(kTime, &path));
  EXPECT_EQ(path.view(), "/b/{U}.dmp");
}

}  // namespace
}  // namespace parlevox::testing
