// The built program's silent installation against a real HTTPS distribution
// server: download, signature check, the stand-in installer and the hand-off.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "installation/distribution_request.h"
#include "support/distribution_test_server.h"
#include "support/process_runner.h"
#include "support/standin_record.h"
#include "support/temp_home.h"
#include "support/test_signing.h"

namespace parlevox::testing {
namespace {

namespace fs = std::filesystem;
using Arguments = std::vector<std::string>;

class SilentInstallProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The signed copy is kept in memory as installer_, so that tests can serve it whole, cut it
    // short or alter a byte.
    SignWithTestPki(BuiltProgram("standins/standin_installer"), home_.root() + "/installer");
    installer_ = ReadFileText(home_.root() + "/installer");
    const std::string settings = home_.root() + "/settings.ini";
    WriteFileText(settings, server_.SettingsText());
    environment_ = home_.environment();
    environment_["PARLEVOX_SETUP_SETTINGS"] = settings;
    // The process id gives test processes that run at the same time different session ids.
    environment_["XDG_SESSION_ID"] = "test" + std::to_string(::getpid());
    environment_["STANDIN_INSTALLER_RECORD"] = installer_record_;
    environment_["STANDIN_APP_RECORD"] = app_record_;
    environment_["STANDIN_APP_SOURCE"] = BuiltProgram("standins/standin_app");
  }

  ProcessResult Setup(Arguments arguments) {
    arguments.insert(arguments.begin(), BuiltProgram("ParlevoxSetup"));
    return RunProcess(arguments, environment_);
  }
  std::string Log() { return ReadFileText(home_.log_path()); }
  std::string DownloadedPath() const { return download_dir_ + DistributionFileName() + ".exe"; }

  // Must stay ahead of the path members below: members are initialised in the order of
  // declaration, and those paths are built from home_.
  TempHome home_;
  DistributionTestServer server_;
  std::string installer_;
  std::map<std::string, std::string> environment_;
  const std::string installer_record_ = home_.root() + "/installer.record";
  const std::string app_record_ = home_.root() + "/app.record";
  const std::string installed_app_ = home_.data_home() + "/Zelvan.Parlevox.App/standin_app";
  const std::string download_dir_ =
      home_.cache_home() + "/Zelvan/Zelvan.Parlevox/{94FB9483-8C59-4F1B-81B0-CFF00949B7C8}/";
};

TEST_F(SilentInstallProcessTest, InstallsAndHandsTheTokenToTheApplication) {
  server_.ServeFile(installer_);
  // The space in the token shows that it reaches the application as one argument, not two.
  const ProcessResult run = Setup({"-silent", "-settoken", "secret token"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // A record holds one argument list per run, the program path first. Comparing the whole record
  // therefore also proves that the installer ran once.
  EXPECT_EQ(ReadStandinRecord(installer_record_),
            (std::vector<Arguments>{{DownloadedPath(), "-install", "0", "", "-disablestartprogram", "-silent"}}));
  // The hand-off runs this program in token hand-over mode, which starts the application without waiting.
  const auto application_runs = WaitForStandinRuns(app_record_, 1);
  // ASSERT rather than EXPECT, because at(0) on an empty list would throw.
  ASSERT_EQ(application_runs.size(), 1u);
  EXPECT_EQ(application_runs.at(0), (Arguments{installed_app_, "-settoken", "secret token", "-exit"}));
  EXPECT_FALSE(fs::exists(download_dir_));
  EXPECT_EQ(server_.Requests().size(), 1u);
  const std::string log = Log();
  EXPECT_NE(log.find("VerifyEmbeddedSignature: The file \"" + DownloadedPath() + "\" is signed"), std::string::npos)
      << log;
  // The hand-off command line is logged with the token replaced by XXX; the next check makes sure
  // that no other log line gives it away.
  EXPECT_NE(log.find("\" -retranslate -settoken \"XXX\"]"), std::string::npos) << log;
  EXPECT_EQ(log.find("secret token"), std::string::npos) << log;
}

// The report prompt is the program without arguments: a run with options that
// finds the prompt's variable set installs all the same.
TEST_F(SilentInstallProcessTest, ThePromptVariableDoesNotStopAnInstallation) {
  server_.ServeFile(installer_);
  environment_["PARLEVOX_REPORT_PROMPT"] = "2";
  const ProcessResult run = Setup({"-silent"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(ReadStandinRecord(installer_record_).size(), 1u);
  const auto application_runs = WaitForStandinRuns(app_record_, 1);
  ASSERT_EQ(application_runs.size(), 1u);
  // Without -settoken the application gets no token arguments at all, not an empty token.
  EXPECT_EQ(application_runs.at(0), (Arguments{installed_app_, "-exit"}));
  const std::string log = Log();
  EXPECT_EQ(log.find("AskForReport"), std::string::npos) << log;
}

TEST_F(SilentInstallProcessTest, LaunchHarborHandsOverInPostInstallMode) {
  server_.ServeFile(installer_);
  EXPECT_EQ(Setup({"-silent", "-launchharbor", "-settoken", "t"}).exit_code, 0);
  const auto application_runs = WaitForStandinRuns(app_record_, 1);
  ASSERT_EQ(application_runs.size(), 1u);
  // With -launchharbor the last argument is -aftersetup in place of -exit.
  EXPECT_EQ(application_runs.at(0), (Arguments{installed_app_, "-settoken", "t", "-aftersetup"}));
}

TEST_F(SilentInstallProcessTest, RecoversFromACutTransferAnIgnoredRangeAndACorruptedCopy) {
  // Both the cut and the expected resume offset. An installer of 10001 bytes is cut after 3333,
  // bytes 0 to 3332, so the next request must ask for "bytes=3333-".
  const std::string third = std::to_string(installer_.size() / 3);
  std::string corrupted = installer_;
  // Flipping one bit keeps the length, so the size cannot reveal the damage and the signature
  // check has to. The second request must then carry no Range: resuming would keep the bad byte.
  corrupted[corrupted.size() / 2] = static_cast<char>(corrupted[corrupted.size() / 2] ^ 0x10);
  struct Case {
    const char* name;
    std::function<ResponsePlan(std::size_t index)> answer;
    std::vector<std::string> ranges;  // of each request, "-" for none
  };
  const Case cases[] = {
      {"cut after a third",
       [&](std::size_t index) {
         ResponsePlan plan = FilePlan(installer_);
         if (index == 0) plan.close_after_body_bytes = installer_.size() / 3;
         return plan;
       },
       {"-", "bytes=" + third + "-"}},
      {"range ignored",
       [&](std::size_t index) {
         ResponsePlan plan = FilePlan(installer_);
         // The resumed request is answered with the whole file. Appending that to the third
         // already stored would spoil the copy, so the program has to start the file over, and do
         // so without a third request.
         plan.honour_range = false;
         if (index == 0) plan.close_after_body_bytes = installer_.size() / 3;
         return plan;
       },
       {"-", "bytes=" + third + "-"}},
      {"corrupted byte", [&](std::size_t index) { return FilePlan(index == 0 ? corrupted : installer_); }, {"-", "-"}},
  };
  // The installer's record grows across the cases, so the expected count is a running one: 1, 2,
  // 3.
  std::size_t runs = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case starts the request index at 0 again and keeps the request lists
    // apart. The settings file has to be rewritten to point at it.
    DistributionTestServer server;
    WriteFileText(environment_["PARLEVOX_SETUP_SETTINGS"], server.SettingsText());
    server.Serve([&c](const RecordedRequest&, std::size_t index) { return c.answer(index); });
    const ProcessResult run = Setup({"-silent"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::vector<std::string> ranges;
    for (const RecordedRequest& request : server.Requests()) ranges.push_back(request.Header("Range").value_or("-"));
    EXPECT_EQ(ranges, c.ranges);
    EXPECT_EQ(ReadStandinRecord(installer_record_).size(), ++runs);
    EXPECT_FALSE(fs::exists(download_dir_));
  }
}

TEST_F(SilentInstallProcessTest, FailuresEndWithExitCodeOneAndNoDownloadLeftBehind) {
  // The two counts work differently: requests is what this case adds, while installer_runs is the
  // total in the record after it.
  struct Case {
    const char* name;
    std::function<void()> serve;
    std::size_t requests;
    std::size_t installer_runs;
    const char* line;
  };
  const std::string payload = home_.root() + "/payload";
  fs::copy_file(BuiltProgram("standins/standin_installer"), payload);
  // Each call overwrites the same output file, so the bytes are read back at once and returned as
  // a string.
  const auto signed_by = [&](const char* signer) {
    SignWithTestPki(payload, home_.root() + "/other", signer);
    return ReadFileText(home_.root() + "/other");
  };
  const std::string untrusted = signed_by("untrusted-signer");
  const std::string expired = signed_by("expired-signer");
  // A download that cannot be used is requested four times before the program gives up; a failing
  // installer is neither run again nor downloaded again. The order matters, since installer_runs
  // counts the runs of earlier cases too.
  const Case cases[] = {
      {"unsigned", [&] { server_.ServeFile(ReadFileText(payload)); }, 4, 0, "is not signed. Error: 0x800b0100."},
      {"untrusted root", [&] { server_.ServeFile(untrusted); }, 4, 0, "The signature is present, but not trusted."},
      {"expired signer", [&] { server_.ServeFile(expired); }, 4, 0, "[certificate has expired]"},
      {"no length",
       [&] {
         server_.Serve([&](const RecordedRequest&, std::size_t) {
           ResponsePlan plan = FilePlan(installer_);
           // A chunked answer has no Content-Length. The program takes the expected size as 0 and
           // fails the download, although the file itself is properly signed.
           plan.framing = Framing::kChunked;
           return plan;
         });
       },
       4, 0, "SetupManager::ErrorDownload expected size: 0"},
      {"installer exit code 1",
       [&] {
         // Stays set for the cases after this one; the next case replaces it with "2".
         environment_["STANDIN_INSTALLER_EXIT_CODE"] = "1";
         server_.ServeFile(installer_);
       },
       1, 1, "LaunchInstaller() failed with error code: 1"},
      {"installer exit code 2",
       [&] {
         environment_["STANDIN_INSTALLER_EXIT_CODE"] = "2";
         server_.ServeFile(installer_);
       },
       1, 2, "LaunchInstaller() failed with error code: 2"},
  };
  // The server is shared by the cases, so its request count is compared with a running sum: 4, 8,
  // 12, 16, 17, 18.
  std::size_t requests = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to come before Setup, as it sets both the server's answer and, for some cases, the
    // child's environment.
    c.serve();
    EXPECT_EQ(Setup({"-silent"}).exit_code, 1);
    requests += c.requests;
    EXPECT_EQ(server_.Requests().size(), requests);
    EXPECT_EQ(ReadStandinRecord(installer_record_).size(), c.installer_runs);
    // The cases share one home, so each looks for a text of its own; a text common to two cases
    // could be matched by a line of the earlier one.
    EXPECT_NE(Log().find(c.line), std::string::npos);
    EXPECT_FALSE(fs::exists(DownloadedPath()));
  }
  // One check for all the cases: none may reach the hand-off, not even the two in which the
  // installer ran. The record is printed on failure to show what was started.
  EXPECT_FALSE(fs::exists(app_record_)) << ReadFileText(app_record_);
}

}  // namespace
}  // namespace parlevox::testing
