// The built program in report mode against test log servers: what it packs,
// what it uploads, how it follows the server, and the exit code it ends with.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>

#include "https_server/https_server.h"
#include "support/process_runner.h"
#include "support/temp_home.h"
#include "support/test_pki.h"

namespace parlevox::testing {
namespace {

namespace fs = std::filesystem;

// Default archive name for SendReport. The tests expect it back in three places: as the X-Filename
// header, as the file name in the data folder, and as the leading part of each entry name inside
// the archive.
constexpr char kArchive[] = "2021-03-04_05-06_Win_Par_0123abcd_1660_123abc.zip";

// The entry names, one per line, in the archive's order.
constexpr char kEntryNames[] = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as archive:
    if archive.testzip() is not None: print("bad")
    for name in archive.namelist(): print(name)
)";

// Each test gets its own temporary home and log server. A test sets the server's routes, runs the
// built program through SendReport, then judges the run by exit code, recorded requests,
// report.log and the files left in the data folder.
class ReportModeProcessTest : public ::testing::Test {
 protected:
  // Two tests call this again inside their loops to restore files that an earlier run may have
  // deleted, so each step must be repeatable. create_directories accepts a directory that already
  // exists.
  void SetUp() override {
    fs::create_directories(home_.data_directory() + "logs");
    // The first six names are the ones a report is expected to pack and, after success, delete.
    // x.txt and y.LOG must be left alone: a .txt file other than desc.txt does not count, and
    // neither does .LOG in capitals.
    for (const char* name : {"a.dmp", "b.log", "c.gz", "desc.txt", "~uid", "~state2", "x.txt", "y.LOG"}) {
      WriteFileText(Data(name), std::string("content of ") + name);
    }
  }

  // Joins without a separator, so it relies on data_directory() ending in a slash.
  std::string Data(const std::string& name) const { return home_.data_directory() + name; }
  std::string ReportLog() const { return ReadFileText(Data("report.log")); }

  // Runs the report mode against the log server at base_url.
  ProcessResult SendReport(const std::string& base_url, const std::string& archive = kArchive) {
    const std::string settings = home_.root() + "/settings.ini";
    // Points the program at the test server and names the test intermediate's public key as the
    // accepted issuer. Together with the root certificate set below, this lets the upload's TLS
    // checks pass against the test PKI.
    WriteFileText(settings, "[log_server]\nbase_url = " + base_url + "\n[upload_tls]\nissuer_public_keys = " +
                                GetTestPki().SubjectPublicKeyHex("pinned-intermediate") + "\n");
    ProcessOptions options;
    options.environment = home_.environment();
    options.environment["PARLEVOX_SETUP_SETTINGS"] = settings;
    options.environment["SSL_CERT_FILE"] = GetTestPki().CertificatePath("root");
    // A proxy inherited from the developer's shell would divert the request from the local server,
    // and would also break the expected "proxy []" text in the report log.
    options.unset = {"https_proxy", "http_proxy", "all_proxy", "HTTPS_PROXY", "ALL_PROXY"};
    return RunProcess({BuiltProgram("ParlevoxSetup"), "-nosendtelemetry", "-sendreport", archive}, options);
  }

  // The entries of an uploaded archive, read back by Python's zipfile and listed by unzip.
  std::vector<std::string> EntryNames(const std::string& archive_bytes) const {
    const std::string path = home_.root() + "/uploaded.zip";
    WriteFileText(path, archive_bytes);
    const ProcessResult listed = RunProcess({"/usr/bin/unzip", "-l", path});
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    // testzip() reads each entry and checks its CRC. On damage the script prints "bad" first,
    // which then turns up here as an extra entry name and fails the comparison in the calling
    // test.
    const ProcessResult read = RunProcess({"/usr/bin/python3", "-c", kEntryNames, path});
    EXPECT_EQ(read.exit_code, 0) << read.err;
    std::vector<std::string> names;
    std::size_t start = 0;
    // Splits the output at newlines: "a\nb\n" gives "a" and "b". Text after the last newline would
    // be dropped, but print() ends each name with one.
    for (std::size_t end; (end = read.out.find('\n', start)) != std::string::npos; start = end + 1) {
      names.push_back(read.out.substr(start, end - start));
      // Checks each name Python read against unzip's listing too, so two independent readers have
      // to agree on the archive.
      EXPECT_NE(listed.out.find(names.back()), std::string::npos) << listed.out;
    }
    return names;
  }

  TempHome home_;
  HttpsServer log_server_{GetTestPki().Identity("zelvan-llc")};
};

TEST_F(ReportModeProcessTest, UploadsTheDiagnosticFilesAndCleansUp) {
  log_server_.Route("/logs/store_log", Respond(200, "https://logs.example/reports/1"));
  const ProcessResult result = SendReport(log_server_.Url("/logs/"));
  EXPECT_EQ(result.exit_code, 0) << ReportLog();

  // Has to be an ASSERT: the next line takes the first request, which must exist.
  ASSERT_EQ(log_server_.RequestCount(), 1u);
  const RecordedRequest put = log_server_.Requests().at(0);
  EXPECT_EQ(put.method, "PUT");
  EXPECT_EQ(put.path, "/logs/store_log");
  EXPECT_EQ(put.Header("X-Filename"), kArchive);
  // Entries sit under a folder named after the archive, separated by one backslash rather than the
  // slash usual in zip files, as in "<archive>\a.dmp".
  const std::string prefix = std::string(kArchive) + "\\";
  // The six diagnostic files, and the report log this run wrote before packing.
  EXPECT_EQ(EntryNames(put.body),
            (std::vector<std::string>{prefix + "a.dmp", prefix + "b.log", prefix + "c.gz", prefix + "desc.txt",
                                      prefix + "report.log", prefix + "~state2", prefix + "~uid"}));

  // After a 200 the archive and the six packed files are gone. report.log was packed as well but
  // stays, because the program goes on writing to it after the upload.
  EXPECT_FALSE(fs::exists(Data(kArchive)));
  for (const char* gone : {"a.dmp", "b.log", "c.gz", "desc.txt", "~uid", "~state2"})
    EXPECT_FALSE(fs::exists(Data(gone)));
  for (const char* kept : {"x.txt", "y.LOG", "report.log", "logs"}) EXPECT_TRUE(fs::exists(Data(kept))) << kept;

  const std::string path = Data(kArchive);
  // Expected lines in the order the run writes them. The file size is taken from the body the
  // server received, which ties the logged number to the bytes that really arrived.
  const std::vector<std::string> lines = {
      std::string("SendReportWithZipName: zipName [") + kArchive + "], proxy [].",
      "CreateArchive returned zipPath [" + path + "].",
      "UploadLogs: filePath [" + path + "], proxy [].",
      "File size is [" + std::to_string(put.body.size()) + "].",
      std::string("Header is [X-Filename: ") + kArchive + "].",
      "ResultUrl is [https://logs.example/reports/1].",
      "UploadLogs returned [TRUE].",
      "DeleteFile returned [1] (error [0]).",
  };
  const std::string log = ReportLog();
  std::size_t at = 0;
  for (const std::string& line : lines) {
    // Searching on from the previous match enforces the order. Once a line is missing, the
    // position becomes npos and the searches after it fail too, so the first failure is the one to
    // read.
    at = log.find(" " + line + "\r\n", at);
    EXPECT_NE(at, std::string::npos) << line << "\n" << log;
  }
}

TEST_F(ReportModeProcessTest, AnyStatusButTwoHundredFailsAndKeepsTheArchive) {
  // 201 is a success in HTTP terms, which makes it the sharpest test that only 200 counts as
  // stored.
  log_server_.Route("/logs/store_log", Respond(201, "created"));
  // The base address has no trailing slash here, unlike in the previous test, yet both must reach
  // /logs/store_log.
  EXPECT_EQ(SendReport(log_server_.Url("/logs")).exit_code, 1);
  EXPECT_NE(ReportLog().find(" StatusCode [201] check failed with error [].\r\n"), std::string::npos) << ReportLog();
  EXPECT_NE(ReportLog().find(" UploadLogs returned [FALSE].\r\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(Data(kArchive)));
  for (const char* kept : {"a.dmp", "b.log", "c.gz", "desc.txt", "~uid", "~state2"})
    EXPECT_TRUE(fs::exists(Data(kept))) << kept;  // for the next report
}

// A report that did not arrive loses nothing: the next one, even under the
// same name in the same minute, carries the crash dump; a file too large to
// pack is never deleted.
TEST_F(ReportModeProcessTest, TheDumpOfAFailedReportGoesWithTheNextOne) {
  // One byte over 64 MiB: 67108864 + 1 = 67108865. resize_file extends the file without writing
  // that much data.
  fs::resize_file(Data("c.gz"), (64u << 20) + 1);  // sparse: left out for its size
  log_server_.Route("/store_log", Respond(503, "busy"));
  EXPECT_EQ(SendReport(log_server_.Url("/")).exit_code, 1);
  EXPECT_TRUE(fs::exists(Data("a.dmp")));
  // Replaces the 503 answer on the same path, so the second run succeeds under the same archive
  // name while the first run's archive is still in the folder.
  log_server_.Route("/store_log", Respond(200, "https://logs.example/reports/2"));
  EXPECT_EQ(SendReport(log_server_.Url("/")).exit_code, 0) << ReportLog();

  ASSERT_EQ(log_server_.RequestCount(), 2u);
  const std::string prefix = std::string(kArchive) + "\\";
  const std::vector<std::string> names = EntryNames(log_server_.Requests().at(1).body);
  EXPECT_NE(std::find(names.begin(), names.end(), prefix + "a.dmp"), names.end()) << ::testing::PrintToString(names);
  EXPECT_EQ(std::find(names.begin(), names.end(), prefix + "c.gz"), names.end());
  EXPECT_FALSE(fs::exists(Data("a.dmp")));
  EXPECT_FALSE(fs::exists(Data(kArchive)));
  // The second report succeeded, yet this file must survive with its full size because it was in
  // neither archive.
  EXPECT_TRUE(fs::exists(Data("c.gz")));
  EXPECT_EQ(fs::file_size(Data("c.gz")), (64u << 20) + 1);
}

// A 303 turns the upload into a GET without a body, while a 307 repeats the PUT with the same
// body. Both servers are created anew for each case, so their request counts start at zero.
TEST_F(ReportModeProcessTest, RedirectsAreFollowedByTheirRules) {
  const struct {
    int status;
    const char* method;
    bool body;
  } cases[] = {{303, "GET", false}, {307, "PUT", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    SetUp();  // the files again
    HttpsServer second(GetTestPki().Identity("zelvancorp"));
    // The status is part of the address because report.log keeps the lines of earlier runs. A
    // shared address would let the 303 case's line satisfy the check for 307.
    const std::string result_url = "https://logs.example/reports/" + std::to_string(c.status);
    second.Route("/stored", Respond(200, result_url));
    HttpsServer first(GetTestPki().Identity("zelvan-llc"));
    first.Route("/store_log", Redirect(c.status, second.Url("/stored")));
    EXPECT_EQ(SendReport(first.Url("/")).exit_code, 0) << ReportLog();
    ASSERT_EQ(second.RequestCount(), 1u);
    const RecordedRequest followed = second.Requests().at(0);
    EXPECT_EQ(followed.method, c.method);
    EXPECT_EQ(followed.body, c.body ? first.Requests().at(0).body : "");
    // Without this, two empty bodies would pass the equality check above, and a 307 that lost the
    // archive would go unnoticed.
    EXPECT_FALSE(c.body && followed.body.empty());
    EXPECT_NE(ReportLog().find(" ResultUrl is [" + result_url + "].\r\n"), std::string::npos);
    EXPECT_NE(ReadFileText(home_.log_path())
                  .find(" Redirect " + std::to_string(c.status) + " to " + second.Url("/stored") + "\r\n"),
              std::string::npos);
  }
}

TEST_F(ReportModeProcessTest, ARedirectTargetWithoutTheMakersNameIsRefused) {
  // This server's certificate comes from the same test PKI but is refused for its subject name.
  // The 307 would have carried the whole archive there, so the request count must stay at zero.
  HttpsServer stranger(GetTestPki().Identity("no-org"));
  stranger.Route("/stored", Respond(200, "https://elsewhere.example/"));
  log_server_.Route("/store_log", Redirect(307, stranger.Url("/stored")));
  EXPECT_EQ(SendReport(log_server_.Url("/")).exit_code, 1);
  EXPECT_EQ(stranger.RequestCount(), 0u);
  // The refused request would have repeated the first one's body, so the length in the error text
  // must equal what the log server received.
  const std::size_t size = log_server_.Requests().at(0).body.size();
  EXPECT_NE(ReportLog().find(std::string(" SendRequest failed with error [WinHttpSendRequest requestHeaders "
                                         "[X-Filename: ") +
                             kArchive + "] requestBodyLength [" + std::to_string(size) +
                             "] failed with error [42]. Previous error: Certificate subject name is not Zelvan.].\r\n"),
            std::string::npos)
      << ReportLog();
  EXPECT_TRUE(fs::exists(Data(kArchive)));
}

// The log server sends the report on to a plain HTTP address: nothing of it
// goes out in the clear, the report fails and the archive stays.
TEST_F(ReportModeProcessTest, ARedirectToPlainHttpSendsNothingInTheClear) {
  // Created without an identity, the server speaks plain HTTP. The fallback would answer 200 on
  // any path, so a followed redirect would show up as a successful report.
  HttpsServer plain(std::nullopt);
  plain.SetFallback([](const RecordedRequest&) { return Respond(200, "http://stored.in.the.clear/"); });
  for (const int status : {307, 302, 303}) {
    SCOPED_TRACE(status);
    SetUp();  // the files again
    log_server_.Route("/store_log", Redirect(status, plain.Url("/store_log")));
    EXPECT_EQ(SendReport(log_server_.Url("/")).exit_code, 1);
    const std::string log = ReportLog();
    EXPECT_NE(log.find("refused: not an https address.].\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" UploadLogs returned [FALSE].\r\n"), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(Data(kArchive)));
  }
  // Counting connections is stricter than counting requests: the program must not even open a
  // socket to the plain address, whichever of the three statuses sent it there.
  EXPECT_EQ(plain.ConnectionCount(), 0u);
  EXPECT_EQ(plain.RequestCount(), 0u);
  EXPECT_EQ(ReportLog().find("ResultUrl"), std::string::npos);
}

TEST_F(ReportModeProcessTest, AnArchiveNameFromOutsideTheDataFolderIsRefused) {
  log_server_.SetFallback([](const RecordedRequest&) { return Respond(200, "stored"); });
  // Covers parent folders, an absolute path, a backslash separator, a wrong extension, and a line
  // break that would otherwise add a header of its own through X-Filename.
  for (const char* name : {"../../x.zip", "../x.zip", "/tmp/x.zip", "sub\\x.zip", "x.txt", "x\r\nX-Evil: 1.zip"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(name)));
    EXPECT_EQ(SendReport(log_server_.Url("/"), name).exit_code, 1);
  }
  EXPECT_EQ(log_server_.RequestCount(), 0u);
  EXPECT_NE(ReportLog().find(" CreateArchive: archive name refused [../../x.zip].\r\n"), std::string::npos);
  // The log shows the line break as the visible characters \r\n, so a hostile name cannot start a
  // forged log line.
  EXPECT_NE(ReportLog().find(" CreateArchive: archive name refused [x\\r\\nX-Evil: 1.zip].\r\n"), std::string::npos);
  // Walks the whole temporary home, not just the data folder, since the "../" names would place an
  // archive further up.
  for (const auto& entry : fs::recursive_directory_iterator(home_.root())) {
    EXPECT_NE(entry.path().extension(), ".zip") << entry.path();
  }
  EXPECT_TRUE(fs::exists(Data("a.dmp")));
}

}  // namespace
}  // namespace parlevox::testing
