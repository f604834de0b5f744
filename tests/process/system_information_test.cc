/*
 * Checks how folders are derived from the environment, how a version is read out of a file, and
 * how the operating system is described. The functions are called inside the test process, so a
 * TempHome comes first and later setenv or unsetenv calls change what the next lookup returns.
 * That also means the folder functions must look at the environment again at each call. The
 * version tests use the built program and small handmade files.
 */
#include "system/system_information.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "support/process_runner.h"
#include "support/temp_home.h"
#include "system/folders.h"

namespace parlevox::testing {
namespace {

namespace fs = std::filesystem;

TEST(FoldersTest, DataDirectoryFollowsXdgThenHomeAndIsCreated) {
  TempHome home;
  EXPECT_EQ(DataDirectory(), home.data_home() + "/Zelvan/Zelvan.Parlevox/");
  EXPECT_TRUE(fs::is_directory(home.data_directory()));

  ::setenv("XDG_DATA_HOME", (home.root() + "/xdg/").c_str(), 1);
  EXPECT_EQ(DataDirectory(), home.root() + "/xdg/Zelvan/Zelvan.Parlevox/");  // no doubled separator

  ::setenv("XDG_DATA_HOME", "relative/path", 1);  // not absolute: ignored
  EXPECT_EQ(DataDirectory(), home.home() + "/.local/share/Zelvan/Zelvan.Parlevox/");

  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(DataDirectory(), home.home() + "/.local/share/Zelvan/Zelvan.Parlevox/");
}

TEST(FoldersTest, SystemFoldersMapToXdgVariables) {
  TempHome home;
  EXPECT_EQ(GetFolderPath(SystemFolder::kRoamingAppData), home.config_home());
  EXPECT_EQ(GetFolderPath(SystemFolder::kProgramData), home.cache_home());
  EXPECT_EQ(GetFolderPath(SystemFolder::kTemp), home.tmp_dir());
  // TempDirectory ends with a separator, GetFolderPath does not.
  EXPECT_EQ(TempDirectory(), home.tmp_dir() + "/");
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("XDG_CACHE_HOME");
  ::unsetenv("TMPDIR");
  EXPECT_EQ(GetFolderPath(SystemFolder::kRoamingAppData), home.home() + "/.config");
  EXPECT_EQ(GetFolderPath(SystemFolder::kProgramData), home.home() + "/.cache");
  EXPECT_EQ(GetFolderPath(SystemFolder::kTemp), "/tmp");
}

TEST(FoldersTest, ModulePathIsThisExecutable) {
  // Tied to the name of the test binary; renaming that target breaks this check.
  EXPECT_EQ(fs::path(GetModulePath()).filename(), "parlevox_process_tests");
}

TEST(SystemInformationTest, FileVersionOfTheProgramAndOfItsCopies) {
  TempHome home;
  FileVersion version;
  ASSERT_TRUE(GetFileVersion(BuiltProgram("ParlevoxSetup"), &version));
  EXPECT_EQ((std::vector<int>{version.major, version.minor, version.build, version.revision}),
            (std::vector<int>{2, 0, 0, 1660}));
  const std::string copy = home.root() + "/copy";
  // The copy has another name and place, so its version can only come from the file's contents.
  fs::copy_file(BuiltProgram("ParlevoxSetup"), copy);
  FileVersion copied;
  ASSERT_TRUE(GetFileVersion(copy, &copied));
  EXPECT_EQ(copied.revision, 1660);

  // The nines show whether a failed lookup writes to its output; it must not.
  FileVersion untouched{9, 9, 9, 9};
  EXPECT_FALSE(GetFileVersion("/bin/sh", &untouched));
  EXPECT_FALSE(GetFileVersion(home.root() + "/absent", &untouched));
  // The explicit length of 24 keeps the leading NUL, which would otherwise end the string at once.
  // The version has only three parts and no closing NUL.
  WriteFileText(home.root() + "/fake", std::string("\0ZelvanFileVersion:1.2.3", 24));
  EXPECT_FALSE(GetFileVersion(home.root() + "/fake", &untouched));
  EXPECT_EQ(untouched.major, 9);
  // Here the 29 bytes include both NULs and four parts, and the mark need not be at the start of
  // the file.
  WriteFileText(home.root() + "/other", std::string("xx\0ZelvanFileVersion:1.2.3.4\0", 29));
  ASSERT_TRUE(GetFileVersion(home.root() + "/other", &untouched));
  EXPECT_EQ((std::vector<int>{untouched.major, untouched.minor, untouched.build, untouched.revision}),
            (std::vector<int>{1, 2, 3, 4}));
}

TEST(SystemInformationTest, OsDescriptionNamesKernelWordSizeAndDistribution) {
  const std::string description = GetOsDescription();
  EXPECT_TRUE(std::regex_match(description, std::regex(R"(Linux \S+ \((x64|x86)\) - .+)"))) << description;
  // Both sides must agree: "(x64)" appears exactly when the function returns true.
  EXPECT_EQ(description.find("(x64)") != std::string::npos, IsRunningUnderWow64());
  EXPECT_EQ(GetOsDescription(), description);
}

}  // namespace
}  // namespace parlevox::testing
