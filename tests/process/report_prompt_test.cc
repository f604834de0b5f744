// The report prompt: the question, the report process it starts, the event it
// counts and the feedback page it opens.
#include "report/report_prompt.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <thread>

#include "base/logging.h"
#include "https_server/https_server.h"
#include "log/log_file.h"
#include "platform/url_opener.h"
#include "report/report_logger.h"
#include "support/fake_url_opener.h"
#include "support/process_runner.h"
#include "support/recording_prompt.h"
#include "support/scoped_environment.h"
#include "support/scoped_main_logger.h"
#include "support/scoped_telemetry_collector.h"
#include "support/standin_record.h"
#include "support/temp_home.h"
#include "support/test_pki.h"
#include "system/localized_text.h"
#include "telemetry/telemetry_collector.h"

namespace parlevox::testing {
namespace {

namespace fs = std::filesystem;

// Opened by OpenedAddresses after the code under test has run, as a known last call to wait for.
constexpr char kMarker[] = "https://marker.test/";

class ReportPromptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetReportLoggerForTesting(std::make_shared<Logger>(home_.root() + "/report"));
    fs::create_directories(home_.config_home() + "/Zelvan");
    // The id is stored with braces and dashes. The archive name carries it without them, as
    // 0123abcd0000111122223333aaaa5555.
    WriteFileText(home_.config_home() + "/Zelvan/ui", "{0123abcd-0000-1111-2222-3333aaaa5555}");
    // The program stored where a user name with a blank puts it.
    fs::create_directories(home_.root() + "/Jane Doe/Downloads");
    fs::copy_file(BuiltProgram("standins/standin_app"), program_);
  }
  // The report logger is global to the process, so it is reset here; otherwise it would go on
  // pointing into this test's temporary home.
  void TearDown() override { SetReportLoggerForTesting(nullptr); }

  // Asks for a report with the question answered so; the question is one
  // error box with Yes and No.
  void Ask(int code, MessageBoxAnswer answer, const std::string& program) {
    RecordingPrompt prompt(answer);
    AskForReport(code, prompt, program);
    // Guards the index below. A failing ASSERT leaves only this helper, and the calling test
    // continues.
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].text, LocalizedText(12));
    EXPECT_EQ(prompt.shown[0].caption, LocalizedText(14));
    EXPECT_EQ(prompt.shown[0].icon, MessageBoxIcon::kError);
    EXPECT_EQ(prompt.shown[0].buttons, MessageBoxButtons::kYesNo);
  }

  std::string RunLog() const {
    // The log file is read straight from disk, so pending lines have to be flushed first.
    FlushLog();
    return ReadFileText(home_.root() + "/run.log");
  }
  bool Agreed() const { return collector_.Items().count("78330") == 1; }
  // The addresses opened besides the marker, once the marker was opened after them.
  std::vector<std::string> OpenedAddresses(std::size_t expected) {
    // The marker gives a test something to wait for when no page is expected. With expected = 0
    // the wait is for one call: if it is the marker the result is empty, and if a page was opened
    // instead its address is returned.
    OpenUrl(kMarker);
    std::vector<std::string> urls;
    for (const OpenerCall& call : opener_.WaitForCalls(expected + 1)) {
      for (const std::string& url : call.arguments) {
        if (url != kMarker) urls.push_back(url);
      }
    }
    return urls;
  }

  // The declaration order matters. The paths below are built from home_, so it must come first,
  // and because members are destroyed in reverse, the loggers, the opener and the environment
  // variable are gone before the folder they use.
  TempHome home_;
  const std::string record_ = home_.root() + "/started.record";
  const std::string program_ = home_.root() + "/Jane Doe/Downloads/Parlevox Setup";
  // Set in the test's own environment so that the program AskForReport starts inherits it and
  // knows where to record its run.
  ScopedEnvironmentVariable record_variable_{"STANDIN_APP_RECORD", record_};
  FakeUrlOpener opener_{home_.root() + "/opener"};
  ScopedMainLogger main_logger_{std::make_shared<Logger>(home_.root() + "/run")};
  ScopedTelemetryCollector telemetry_;
  TelemetryCollector& collector_ = telemetry_.collector();
};

// The code is logged even when the user declines, but no process is started, no page is opened and
// event 78330 is not counted.
TEST_F(ReportPromptTest, NoStartsNothing) {
  Ask(3, MessageBoxAnswer::kNo, program_);
  EXPECT_TRUE(OpenedAddresses(0).empty());
  EXPECT_TRUE(ReadStandinRecord(record_).empty());
  EXPECT_FALSE(Agreed());
  EXPECT_NE(RunLog().find(" AskForReport: code = 3\r\n"), std::string::npos);
  EXPECT_EQ(RunLog().find("ACTION"), std::string::npos);
}

TEST_F(ReportPromptTest, YesStartsTheReportProcessAndOpensTheFeedbackPage) {
  Ask(kReportCodeCrash, MessageBoxAnswer::kYes, program_);

  const auto runs = WaitForStandinRuns(record_, 1);
  ASSERT_EQ(runs.size(), 1u);
  // The program's path and three arguments. Had the blank in "Jane Doe" split the path, there
  // would be more.
  ASSERT_EQ(runs[0].size(), 4u);
  EXPECT_EQ(runs[0][0], program_);  // the exact path, blanks and all
  EXPECT_EQ(runs[0][1], "-nosendtelemetry");
  EXPECT_EQ(runs[0][2], "-sendreport");
  const std::string archive = runs[0][3];
  // The name is made of date and time to the minute, the fixed "Win_Par", the user id and the
  // build's version part.
  EXPECT_TRUE(
      std::regex_match(archive, std::regex(R"(\d{4}-\d\d-\d\d_\d\d-\d\d_Win_Par_0123abcd0000111122223333aaaa5555_)"
                                           R"(1660_123abc\.zip)")))
      << archive;
  EXPECT_TRUE(Agreed());

  const std::vector<std::string> opened = OpenedAddresses(1);
  ASSERT_EQ(opened.size(), 1u);
  std::string link = LocalizedText(22);
  // The placeholder "%{logName}@" is 11 characters long and gives way to the archive's name. If
  // the text lacked it, find would return npos and replace would throw.
  link.replace(link.find("%{logName}@"), 11, archive);
  EXPECT_EQ(opened[0], BuildRedirectUrl(link));
  EXPECT_NE(opened[0].find("/redir/dtype=stred/pid=2/cid=72021/path=feedback.win."), std::string::npos);
  EXPECT_NE(opened[0].find("fileaddr=" + archive), std::string::npos) << opened[0];
  EXPECT_EQ(opened[0].find("logName"), std::string::npos) << opened[0];

  // The logged command line puts the program's path in quotes because it contains blanks.
  EXPECT_NE(RunLog().find(" ACTION Start [\"" + program_ + "\" -nosendtelemetry -sendreport " + archive + "]\r\n"),
            std::string::npos)
      << RunLog();
}

TEST_F(ReportPromptTest, YesSendsTheReportThroughTheProgramsOwnReportMode) {
  HttpsServer log_server(GetTestPki().Identity("zelvan-llc"));
  log_server.Route("/store_log", Respond(200, "https://logs.example/reports/3"));
  const std::string settings = home_.root() + "/settings.ini";
  WriteFileText(settings, "[log_server]\nbase_url = " + log_server.Url("/") + "\n");
  // These variables are set in the test process because the report process is started by
  // AskForReport, not by a test helper that takes an environment.
  ScopedEnvironmentVariable settings_variable("PARLEVOX_SETUP_SETTINGS", settings);
  ScopedEnvironmentVariable trust("SSL_CERT_FILE", GetTestPki().CertificatePath("root"));
  ScopedEnvironmentVariable no_proxy("https_proxy", std::nullopt);
  const std::string data = home_.data_directory();
  fs::create_directories(data);
  WriteFileText(data + "a.dmp", "dump");

  Ask(kReportCodeCrash, MessageBoxAnswer::kYes, BuiltProgram("ParlevoxSetup"));
  // The prompt never waits for the upload; the report process ends on its own.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  // "DeleteFile returned" is logged once the upload is over, so waiting for it keeps the checks
  // below from racing the report process. The one-minute limit turns a hung upload into a failed
  // check instead of an endless loop.
  while (ReadFileText(data + "report.log").find("DeleteFile returned") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(log_server.RequestCount(), 1u) << ReadFileText(data + "report.log");
  const std::string archive = log_server.Requests().at(0).Header("X-Filename").value_or("");
  EXPECT_TRUE(std::regex_match(archive, std::regex(R"(.*_Win_Par_0123abcd0000111122223333aaaa5555_1660_123abc\.zip)")));
  // The feedback page must name the same archive the server received, as that is what links a
  // user's message to the report.
  EXPECT_NE(OpenedAddresses(1).at(0).find("fileaddr=" + archive), std::string::npos);
  EXPECT_FALSE(fs::exists(data + "a.dmp"));
  EXPECT_FALSE(fs::exists(data + archive));
}

TEST_F(ReportPromptTest, APageIsOpenedEvenWhenTheReportProcessCannotStart) {
  // Agreement is counted and the page is opened although the start fails; the failure shows only
  // in the run log.
  Ask(2, MessageBoxAnswer::kYes, home_.root() + "/missing program");
  EXPECT_EQ(OpenedAddresses(1).size(), 1u);
  EXPECT_TRUE(Agreed());
  EXPECT_NE(RunLog().find("StartReportProcess: cannot start ["), std::string::npos) << RunLog();
}

TEST_F(ReportPromptTest, WithoutTheProgramsPathNothingIsStartedCountedOrOpened) {
  // An empty path is handled differently from one that does not exist: even after Yes, the event
  // is not counted and no page is opened.
  Ask(2, MessageBoxAnswer::kYes, "");
  EXPECT_FALSE(Agreed());
  EXPECT_TRUE(OpenedAddresses(0).empty());
  EXPECT_EQ(RunLog().find("ACTION"), std::string::npos);
}

}  // namespace
}  // namespace parlevox::testing
