#include "handoff/application_start.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/logging.h"
#include "installation/launcher.h"
#include "log/log_file.h"
#include "support/process_runner.h"
#include "support/scoped_main_logger.h"
#include "support/standin_record.h"
#include "support/temp_home.h"
#include "system/folders.h"
#include "system/registry.h"

namespace parlevox::testing {
namespace {

namespace fs = std::filesystem;
using Arguments = std::vector<std::string>;

// The application data folder is fixed at its first use in a process, so the
// whole test program shares one temporary HOME.
TempHome* shared_home = nullptr;

// The test framework runs SetUp before the first test and TearDown after the last, so shared_home
// is set whenever a fixture is built. It also owns and deletes the registered object.
class SharedHome : public ::testing::Environment {
 public:
  void SetUp() override { shared_home = new TempHome(); }
  void TearDown() override {
    delete shared_home;
    shared_home = nullptr;
  }
};
::testing::Environment* const kSharedHome = ::testing::AddGlobalTestEnvironment(new SharedHome);

class ApplicationStartTest : public ::testing::Test {
 protected:
  // The test's own folder in the shared home.
  static std::string TestFolder() {
    const std::string folder =
        shared_home->root() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(folder);
    return folder;
  }
  void SetUp() override {
    record_ = root_ + "/app.record";
    ::setenv("STANDIN_APP_RECORD", record_.c_str(), 1);
    // An installed copy of the stand-in application.
    app_ = root_ + "/Zelvan Parlevox/app";
    fs::create_directories(fs::path(app_).parent_path());
    fs::copy_file(BuiltProgram("standins/standin_app"), app_);
    DeleteProductValue("TargetPath");
  }
  void TearDown() override {
    ::unsetenv("STANDIN_APP_RECORD");
    ::unsetenv("STANDIN_APP_EXIT_CODE");
  }
  std::string Log() {
    // Lines still buffered could be missing from the file without this.
    FlushLog();
    return ReadFileText(root_ + "/run.log");
  }

  SystemLauncher launcher_{0};
  // Must stay declared before main_logger_, whose initialiser uses it: members are built in order
  // of declaration.
  const std::string root_ = TestFolder();
  ScopedMainLogger main_logger_{std::make_shared<Logger>(root_ + "/run")};
  std::string record_;
  std::string app_;
};

TEST_F(ApplicationStartTest, ConfiguredWhenConfigFileExists) {
  const std::string config = ApplicationDataDirectory() + "config.xml";
  // Stops before the write below if the folder is not inside the temporary home, so a real user's
  // configuration is not touched.
  ASSERT_EQ(config.rfind(shared_home->data_home() + "/", 0), 0u) << config;
  EXPECT_FALSE(IsApplicationConfigured());
  WriteFileText(config, "<config/>");
  EXPECT_TRUE(IsApplicationConfigured());
  fs::remove(config);
  EXPECT_FALSE(IsApplicationConfigured());
}

// The flags are passed as exit, authorize, after setup, but the arguments come out as -exit,
// -aftersetup, -authorize. A token stays a single argument whatever quotes or blanks it holds.
TEST(ApplicationArguments, Table) {
  struct Case {
    std::string token;
    bool exit, authorize, after_setup;
    Arguments expected;
  };
  const Case cases[] = {
      {"", false, false, false, {}},
      {"tok", true, false, false, {"-settoken", "tok", "-exit"}},
      {"tok", false, true, true, {"-settoken", "tok", "-aftersetup", "-authorize"}},
      {"", false, false, true, {"-aftersetup"}},
      {"", false, true, true, {"-aftersetup", "-authorize"}},
      {"a \"b\" -x", true, true, true, {"-settoken", "a \"b\" -x", "-exit", "-aftersetup", "-authorize"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ApplicationArguments(c.token, c.exit, c.authorize, c.after_setup), c.expected) << c.token;
  }
}

TEST_F(ApplicationStartTest, UnknownPathStartsNothing) {
  EXPECT_EQ(StartApplication(launcher_, "tok", true, false, true, false), 1u);
  EXPECT_NE(Log().find("StartApplication: the application's path is not known"), std::string::npos) << Log();
  EXPECT_FALSE(fs::exists(record_));
}

TEST_F(ApplicationStartTest, RefusesTargetPathThatIsNoInstalledExecutable) {
  const std::string plain = root_ + "/plain";
  WriteFileText(plain, "#!/bin/sh\n");
  fs::permissions(plain, static_cast<fs::perms>(0644));
  const std::string relative = fs::relative(app_, fs::current_path()).string();
  for (const std::string& path :
       {relative, std::string("app"), root_ + "/missing", root_, plain, std::string("-settoken"), std::string("/")}) {
    WriteProductString("TargetPath", path);
    // The value is read back unchanged, so the refusal comes from StartApplication and not from
    // the reading.
    ASSERT_EQ(ReadTargetPath(), path);
    const std::string reason =
        "StartApplication: TargetPath is not an absolute path to an executable file [" + path + "]";
    try {
      StartApplication(launcher_, "", false, true, false, true);
      ADD_FAILURE() << "no exception for " << path;
    } catch (const LauncherException& e) {
      EXPECT_EQ(e.what(), reason);
    }
    EXPECT_NE(Log().find(reason + "\r\n"), std::string::npos) << path;
  }
  EXPECT_FALSE(fs::exists(record_));
  EXPECT_EQ(Log().find("ACTION Start"), std::string::npos);
}

TEST_F(ApplicationStartTest, CallerCombinations) {
  WriteProductString("TargetPath", app_);
  ::setenv("STANDIN_APP_EXIT_CODE", "6", 1);
  // Post-install mode after an exchange: waits and returns the exit code.
  EXPECT_EQ(StartApplication(launcher_, "prot+ected/=", true, false, true, false), 6u);
  // Final start of the post-install mode, with and without a token.
  EXPECT_EQ(StartApplication(launcher_, "given", false, true, false, true), 0u);
  // A start without waiting can return before the application has written its record. Waiting for
  // two records here, then three, keeps the runs in the order checked below.
  WaitForStandinRuns(record_, 2);
  EXPECT_EQ(StartApplication(launcher_, "", false, false, false, true), 0u);
  WaitForStandinRuns(record_, 3);
  // Token hand-over mode.
  EXPECT_EQ(StartApplication(launcher_, "hand over", true, false, false, false), 0u);
  const auto runs = WaitForStandinRuns(record_, 4);
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0], (Arguments{app_, "-settoken", "prot+ected/=", "-exit"}));
  EXPECT_EQ(runs[1], (Arguments{app_, "-settoken", "given", "-aftersetup", "-authorize"}));
  EXPECT_EQ(runs[2], (Arguments{app_, "-aftersetup"}));
  EXPECT_EQ(runs[3], (Arguments{app_, "-settoken", "hand over", "-exit"}));

  const std::string log = Log();
  EXPECT_NE(log.find("ACTION Start [\"" + app_ + "\" -settoken \"XXX\" -exit]"), std::string::npos) << log;
  EXPECT_NE(log.find("ACTION Finished [\"" + app_ + "\" -settoken \"XXX\" -exit]: 6"), std::string::npos) << log;
  EXPECT_NE(log.find("ACTION Start [\"" + app_ + "\" -aftersetup]"), std::string::npos) << log;
  for (const char* token : {"prot+ected", "given", "hand over"}) EXPECT_EQ(log.find(token), std::string::npos) << token;
}

TEST_F(ApplicationStartTest, ApplicationThatCannotStartThrows) {
  const std::string broken = root_ + "/broken";
  WriteFileText(broken, std::string("\x01\x02not a program", 15));
  // Executable by its mode, the file passes the path check and fails only when the system tries to
  // run it.
  fs::permissions(broken, static_cast<fs::perms>(0755));
  WriteProductString("TargetPath", broken);
  EXPECT_THROW(StartApplication(launcher_, "", false, false, true, true), LauncherException);
  EXPECT_NE(Log().find("ACTION Start [\"" + broken + "\" -aftersetup]"), std::string::npos);
  // The system's reason, not only that it failed.
  EXPECT_NE(Log().find("ACTION CreateProcessW(...) failed with error 8: Exec format error (Error # 8 = 0x00000008)"),
            std::string::npos)
      << Log();
}

// StartApplication returns 1 for an unknown path, which an application's own exit code can equal.
// This call keeps the two apart: nullopt when nothing was started, 1 when the application ran and
// ended with 1.
TEST_F(ApplicationStartTest, OnlyAnUnknownPathStartsNothingWithoutAnException) {
  EXPECT_EQ(StartInstalledApplication(launcher_, "", false, false, true, true), std::nullopt);
  WriteProductString("TargetPath", app_);
  ::setenv("STANDIN_APP_EXIT_CODE", "1", 1);
  // An application that ends with 1 was started all the same.
  EXPECT_EQ(StartInstalledApplication(launcher_, "", false, false, true, true), std::optional<std::uint32_t>(1));
}

}  // namespace
}  // namespace parlevox::testing
