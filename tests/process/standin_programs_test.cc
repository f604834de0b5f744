#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/process_runner.h"
#include "support/standin_record.h"
#include "support/temp_home.h"
#include "system/registry.h"

namespace parlevox::testing {
namespace {

namespace fs = std::filesystem;
using Arguments = std::vector<std::string>;

class StandinProgramsTest : public ::testing::Test {
 protected:
  std::map<std::string, std::string> Environment(std::map<std::string, std::string> extra) const {
    std::map<std::string, std::string> environment = home_.environment();
    // insert() keeps existing entries, so an extra variable cannot replace one that the temporary
    // home already sets.
    environment.insert(extra.begin(), extra.end());
    return environment;
  }

  TempHome home_;
  const std::string installer_ = BuiltProgram("standins/standin_installer");
  const std::string app_ = BuiltProgram("standins/standin_app");
};

TEST_F(StandinProgramsTest, InstallerRecordsInstallsAndWritesTargetPath) {
  const std::string record = home_.root() + "/installer.record";
  const std::string folder = home_.root() + "/Programs/Parlevox App";
  const Arguments arguments = {"-install", "0", "", "-disablestartprogram", "-silent", "-permachine"};
  Arguments argv = {installer_};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const ProcessResult run = RunProcess(
      argv, Environment(
                {{"STANDIN_INSTALLER_RECORD", record}, {"STANDIN_APP_SOURCE", app_}, {"STANDIN_INSTALL_DIR", folder}}));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The record includes the program path as first argument, hence the comparison with argv rather
  // than with arguments.
  EXPECT_EQ(ReadStandinRecord(record), std::vector<Arguments>{argv});
  const std::string installed = folder + "/standin_app";
  EXPECT_EQ(ReadTargetPath(), installed);
  // The installed file has to be a byte-for-byte copy, and the owner's execute bit is checked
  // below because a copy without it could not be started.
  EXPECT_EQ(ReadFileText(installed), ReadFileText(app_));
  struct stat info {};
  ASSERT_EQ(::stat(installed.c_str(), &info), 0);
  EXPECT_NE(info.st_mode & S_IXUSR, 0u);
}

TEST_F(StandinProgramsTest, InstallerDefaultsToLocalDataFolderAndNeighbourApp) {
  const ProcessResult run = RunProcess({installer_}, home_.environment());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string installed = home_.data_home() + "/Zelvan.Parlevox.App/standin_app";
  EXPECT_EQ(ReadTargetPath(), installed);
  EXPECT_TRUE(fs::is_regular_file(installed));
}

TEST_F(StandinProgramsTest, InstallerExitCodeChosenByTestSkipsInstall) {
  const std::string record = home_.root() + "/installer.record";
  // An exit status carries only 8 bits, so 255 is the largest code that comes back unchanged.
  for (const char* code : {"2", "5", "255"}) {
    const ProcessResult run =
        RunProcess({installer_, "-install"},
                   Environment({{"STANDIN_INSTALLER_RECORD", record}, {"STANDIN_INSTALLER_EXIT_CODE", code}}));
    EXPECT_EQ(run.exit_code, std::stoi(code));
  }
  // All three runs are recorded although none installed anything, so a test can count failed
  // installer runs as well.
  EXPECT_EQ(ReadStandinRecord(record).size(), 3u);
  EXPECT_EQ(ReadTargetPath(), "");
  EXPECT_FALSE(fs::exists(home_.data_home() + "/Zelvan.Parlevox.App"));
}

TEST_F(StandinProgramsTest, InstallerFailsWhenItCannotInstall) {
  const ProcessResult run =
      RunProcess({installer_}, Environment({{"STANDIN_APP_SOURCE", home_.root() + "/no-such-app"}}));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("standin_installer: cannot install"), std::string::npos) << run.err;
  // A failed copy must not leave a target path behind that points to a missing application.
  EXPECT_EQ(ReadTargetPath(), "");
}

TEST_F(StandinProgramsTest, ApplicationRecordsCreatesConfigAndExitsAsTold) {
  const std::string record = home_.root() + "/app.record";
  const std::string config = home_.data_home() + "/Zelvan/Zelvan.Harbor.2/config.xml";
  ProcessResult run = RunProcess({app_, "-aftersetup"}, Environment({{"STANDIN_APP_RECORD", record}}));
  EXPECT_EQ(run.exit_code, 0);
  // The configuration is created only on request; the second run sets the variable for it.
  EXPECT_FALSE(fs::exists(config));
  run = RunProcess({app_, "-settoken", "t", "-exit"}, Environment({{"STANDIN_APP_RECORD", record},
                                                                   {"STANDIN_APP_CREATE_CONFIG", "1"},
                                                                   {"STANDIN_APP_EXIT_CODE", "3"}}));
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_TRUE(fs::is_regular_file(config));
  // Both runs are in the record in order, so a run appends and does not overwrite what is there.
  EXPECT_EQ(ReadStandinRecord(record),
            (std::vector<Arguments>{{app_, "-aftersetup"}, {app_, "-settoken", "t", "-exit"}}));
}

TEST_F(StandinProgramsTest, RecordKeepsAnyArgumentApart) {
  const std::string record = home_.root() + "/app.record";
  // Picks values that could break a format of lines: empty text, real line breaks beside a literal
  // backslash and n, the words the record itself uses (run, arg, end), outer spaces and bytes that
  // are not valid UTF-8.
  const Arguments strange = {app_,  "",    "line\nbreak", "cr\rlf\n", "back\\slash\\", "\\n",
                             "end", "run", "arg x",       " lead",    "trail ",        "\xff\xfe"};
  const Arguments plain = {app_, "-x"};
  ASSERT_EQ(RunProcess(strange, Environment({{"STANDIN_APP_RECORD", record}})).exit_code, 0);
  ASSERT_EQ(RunProcess(plain, Environment({{"STANDIN_APP_RECORD", record}})).exit_code, 0);
  EXPECT_EQ(ReadStandinRecord(record), (std::vector<Arguments>{strange, plain}));
  EXPECT_TRUE(ReadStandinRecord(home_.root() + "/none").empty());
  // A run without its closing "end" is an error rather than a shorter result, so a half-written
  // record is not mistaken for a complete one.
  WriteFileText(record, "run\narg a\n");
  EXPECT_THROW(ReadStandinRecord(record), std::runtime_error);
  // "argument" starts with "arg" but lacks the space that has to follow it, so the line is
  // rejected.
  WriteFileText(record, "run\nargument\nend\n");
  EXPECT_THROW(ReadStandinRecord(record), std::runtime_error);
}

}  // namespace
}  // namespace parlevox::testing
