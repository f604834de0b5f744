// Uploading the report archive, in this process against test log servers:
// the failures of each step and the lines they leave in the report log.
#include "report/report_upload.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "https_server/https_server.h"
#include "log/log_file.h"
#include "report/report_logger.h"
#include "support/process_runner.h"
#include "support/scoped_environment.h"
#include "support/scoped_settings.h"
#include "support/temp_home.h"
#include "support/test_pki.h"
#include "system/settings.h"

namespace parlevox::testing {
namespace {

namespace fs = std::filesystem;

// Runs UploadLogs in the test process against a local HTTPS server. SetUp points the settings at
// that server, puts the report log in the data directory and writes a 16-byte file to serve as the
// archive.
class ReportUploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home_.data_directory());
    SetReportLoggerForTesting(std::make_shared<Logger>(home_.data_directory() + "report"));
    UseLogServer(server_.Url("/"));
    WriteFileText(archive_, "PK archive bytes");
  }
  void TearDown() override { SetReportLoggerForTesting(nullptr); }

  // Starts from the defaults and changes only the base URL, so a test can turn to another server
  // halfway through.
  void UseLogServer(const std::string& base_url) {
    Settings settings = Settings::Defaults();
    settings.log_server_base_url = base_url;
    SetSettingsForTesting(settings);
  }
  // The space in front and the line end behind are part of the search, so a message followed by
  // more text on its line does not count.
  bool Logged(const std::string& line) const {
    return ReadFileText(home_.data_directory() + "report.log").find(" " + line + "\r\n") != std::string::npos;
  }

  TempHome home_;
  // The client has to accept the test server's certificate, so the test PKI's root is made the
  // trusted one.
  ScopedEnvironmentVariable trust_{"SSL_CERT_FILE", GetTestPki().CertificatePath("root")};
  // Without a value the variable is unset: a proxy configured on the machine would otherwise get
  // the requests meant for the local server.
  ScopedEnvironmentVariable no_proxy_{"https_proxy", std::nullopt};
  HttpsServer server_{GetTestPki().Identity("zelvan-llc")};
  const std::string archive_ = home_.root() + "/r.zip";
  // A marker value: after a failed upload it must still be here, which shows that the result is
  // written only on success.
  std::string result_url_ = "untouched";
  ScopedSettings settings_{Settings::Defaults()};
};

TEST_F(ReportUploadTest, AFileThatCannotBeReadIsNotSent) {
  EXPECT_FALSE(UploadLogs("", home_.root() + "/missing.zip", &result_url_));
  // Error 2 is the system's code for a missing file. The folder below can be named but not read as
  // a file, which gives 21.
  EXPECT_TRUE(Logged("CreateFile failed with error [2]."));
  EXPECT_FALSE(UploadLogs("", home_.root(), &result_url_));
  EXPECT_TRUE(Logged("CreateFile failed with error [21]."));
  EXPECT_EQ(server_.RequestCount(), 0u);
  EXPECT_EQ(result_url_, "untouched");
}

TEST_F(ReportUploadTest, EachFailingStepLogsTheClientsErrorText) {
  ResponsePlan cut = Respond(200);
  cut.body = PatternBody(300000);
  // The connection closes after 1000 of 300000 bytes, so sending succeeds and the failure belongs
  // to reading the answer.
  cut.close_after_body_bytes = 1000;
  server_.Route("/store_log", cut);
  EXPECT_FALSE(UploadLogs("", archive_, &result_url_));
  EXPECT_TRUE(Logged("UploadLogs: filePath [" + archive_ + "], proxy []."));
  EXPECT_TRUE(Logged("File size is [16]."));
  EXPECT_TRUE(Logged("Header is [X-Filename: r.zip]."));
  EXPECT_TRUE(Logged("ReadResponce failed with error [WinHttpQueryDataAvailable failed with error [18].]."));

  std::string closed_url;
  {
    // Started only to obtain an address. Once the block ends the server is gone and nothing
    // answers there, so the next upload fails while sending.
    HttpsServer gone(std::nullopt);
    closed_url = gone.Url("/");
  }
  UseLogServer(closed_url);
  EXPECT_FALSE(UploadLogs("", archive_, &result_url_));
  EXPECT_TRUE(
      Logged("SendRequest failed with error [WinHttpSendRequest requestHeaders [X-Filename: r.zip] "
             "requestBodyLength [16] failed with error [7].]."));
  EXPECT_EQ(result_url_, "untouched");
}

TEST_F(ReportUploadTest, ALogServerThatTricklesItsAnswerCannotHoldTheReport) {
  ResponsePlan trickle = Respond(200);
  trickle.body = PatternBody(100000);
  // At this rate the body would take 50000 seconds, almost 14 hours, without ever counting as too
  // slow. Only the limit of two seconds passed to UploadLogs can end it.
  trickle.bytes_per_second = 2;  // above the floor of one byte a second
  server_.Route("/store_log", trickle);
  EXPECT_FALSE(UploadLogs("", archive_, &result_url_, std::chrono::seconds(2)));
  EXPECT_TRUE(Logged("ReadResponce failed with error [WinHttpQueryDataAvailable failed with error [28].]."))
      << ReadFileText(home_.data_directory() + "report.log");
  EXPECT_EQ(result_url_, "untouched");
}

TEST_F(ReportUploadTest, TheAnswerIsTheStoredReportsAddress) {
  // The byte \xff cannot occur in UTF-8; it comes back as the three bytes of the replacement
  // character U+FFFD.
  server_.Route("/store_log", Respond(200, "https://logs.example/r/\xff"));
  EXPECT_TRUE(UploadLogs("", archive_, &result_url_));
  EXPECT_EQ(result_url_, "https://logs.example/r/\xEF\xBF\xBD");  // made valid UTF-8
  EXPECT_EQ(server_.Requests().at(0).body, "PK archive bytes");
  EXPECT_TRUE(fs::exists(archive_));  // UploadLogs leaves the file alone
}

// A server's answer cannot start a line of the report log of its own, nor
// reorder one as a reader sees it.
TEST_F(ReportUploadTest, CharactersThatBreakOrReorderTheLineAreShownInTheLog) {
  // The first two cases hold line and paragraph separators and the next-line character, the others
  // the controls that change text direction. Some literals are split because a digit or a letter
  // such as b right after a hex escape would be read as part of it.
  const struct {
    const char* answer;
    const char* shown;
  } cases[] = {
      {"https://logs.example/r\xe2\x80\xa8"
       "2026-01-01 00:00:00.000 forged",
       "https://logs.example/r\\u2028"
       "2026-01-01 00:00:00.000 forged"},
      {"https://logs.example/r\xe2\x80\xa9x\xc2\x85y", "https://logs.example/r\\u2029x\\u0085y"},
      {"https://logs.example/\xe2\x80\xaeroh.exe", "https://logs.example/\\u202eroh.exe"},
      {"a\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad"
       "b",
       "a\\u202a\\u202b\\u202c\\u202d"
       "b"},
      {"\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", "\\u2066\\u2067\\u2068\\u2069"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    // The route is set anew each round while the log keeps growing, so every case needs a shown
    // text of its own to prove that its line was written.
    server_.Route("/store_log", Respond(200, c.answer));
    EXPECT_TRUE(UploadLogs("", archive_, &result_url_));
    EXPECT_EQ(result_url_, c.answer);  // the address itself is kept as it came
    EXPECT_TRUE(Logged(std::string("ResultUrl is [") + c.shown + "]."))
        << ReadFileText(home_.data_directory() + "report.log");
  }
}

TEST_F(ReportUploadTest, NothingToPackUploadsNothing) {
  // The report log would itself be packed, so it is removed and the logger moved out of the data
  // directory.
  fs::remove(home_.data_directory() + "report.log");
  SetReportLoggerForTesting(std::make_shared<Logger>(home_.root() + "/report"));
  EXPECT_FALSE(SendReportWithZipName("", "r.zip", &result_url_));
  const std::string log = ReadFileText(home_.root() + "/report.log");
  EXPECT_NE(log.find(" SendReportWithZipName: zipName [r.zip], proxy [].\r\n"), std::string::npos);
  EXPECT_NE(log.find(" CreateArchive returned zipPath [].\r\n"), std::string::npos);
  // An empty path from CreateArchive ends the report there: UploadLogs leaves no line and the
  // server sees no request.
  EXPECT_EQ(log.find("UploadLogs"), std::string::npos);
  EXPECT_EQ(server_.RequestCount(), 0u);
}

}  // namespace
}  // namespace parlevox::testing
