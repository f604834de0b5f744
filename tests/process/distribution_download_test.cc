// The distribution download against a real HTTPS server on 127.0.0.1: resume,
// the size rules, the signature check, stop and pause.
#include "installation/distribution_download.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "base/logging.h"
#include "installation/signature_verification.h"
#include "installation/test_mode.h"
#include "log/log_file.h"
#include "support/distribution_test_server.h"
#include "support/process_runner.h"
#include "support/random_bytes.h"
#include "support/recording_setup_events.h"
#include "support/scoped_main_logger.h"
#include "support/temp_home.h"
#include "support/test_signing.h"

namespace parlevox::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Gives the library check the shape DownloadFile wants of a checker and trusts the test roots
// alone, so a file counts as good when SignWithTestPki signed it with its default signer.
bool Verify(const ReadOnlyFile& file, const StreamedDigest* streamed) {
  return VerifyEmbeddedSignature(file, streamed, TestSigningRoots());
}

// Whether another open file can take a write lock on the file's first byte.
bool FirstByteLockable(const std::string& path) {
  // Opened for writing because fcntl refuses F_WRLCK on a descriptor that is read-only. A file
  // that cannot be opened gives false, the same answer as a locked one.
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  // Zeroed first: l_start stays 0, the first byte, and l_pid must be 0 for the F_OFD commands.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_len = 1;
  // An open file description lock, because the download under test runs in this same process: an
  // ordinary F_SETLK lock belongs to the process and would not conflict with another one of its
  // own. SETLK does not wait, so a held byte shows as an immediate failure. A lock that is granted
  // goes again with the close below.
  const bool granted = ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
  ::close(fd);
  return granted;
}

class DistributionDownloadTest : public ::testing::Test {
 protected:
  // The order matters: the payload must exist before it is signed, and the signed file before it
  // is read into signed_. Test mode is reset here and in TearDown so that a test that turns it on
  // leaves nothing behind for the next.
  void SetUp() override {
    ResetTestModeForTesting();
    // 1 MiB, large enough to arrive in several chunks; the stop and pause tests depend on a
    // transfer that is still unfinished after its first progress event.
    WriteFileText(home_.root() + "/payload", RandomBytes(1 << 20, 11));
    SignWithTestPki(home_.root() + "/payload", home_.root() + "/signed");
    signed_ = ReadFileText(home_.root() + "/signed");
    fs::create_directories(home_.root() + "/download");
    target_ = home_.root() + "/download/ParlevoxSetup_x64.exe";
  }
  void TearDown() override { ResetTestModeForTesting(); }

  // Reads target_ at the time of the call, so a test may point it elsewhere first. The result is
  // that of the whole download, with its repeated attempts, not of one request.
  bool Download(const SignatureChecker& checker = Verify) {
    return download_.DownloadFile(server_.BaseUrl(), kInstallerPath, target_, {{"User-Agent", "test agent"}}, checker);
  }
  // Flushes first, or the last lines might not be in the file yet. Returns everything logged since
  // the test began; tests that loop over cases note the size before a case and look only at what
  // was added.
  std::string Log() {
    FlushLog();
    return ReadFileText(home_.root() + "/run.log");
  }
  // The "Range" of each distribution request, "-" for none.
  std::vector<std::string> Ranges() {
    std::vector<std::string> ranges;
    for (const RecordedRequest& request : server_.Requests()) {
      // The prefix test leaves out requests to other routes, such as the redirect at "/moved".
      // Order is that of arrival, so element 1 is the second attempt.
      if (request.path.rfind("/dist/", 0) == 0) ranges.push_back(request.Header("Range").value_or("-"));
    }
    return ranges;
  }
  // The signed file, with its body cut after a third on the first request.
  ResponsePlan CutFirstRequest(std::size_t index) {
    ResponsePlan plan = FilePlan(signed_);
    // The division rounds down: a file of 1048576 bytes would be cut after 349525. The plan still
    // announces the full size, which is how the client can tell that the body is short.
    if (index == 0) plan.close_after_body_bytes = signed_.size() / 3;
    return plan;
  }

  TempHome home_;
  DistributionTestServer server_;
  RecordingSetupEvents events_;
  SetupControl control_;
  // Holds a pointer to events_ and is given control_, so it is declared after both: it is built
  // later and destroyed earlier than what it uses.
  DistributionDownload download_{&events_, control_};
  std::string signed_;
  std::string target_;
  // Declared last, so it is the first member destroyed, while the directory that home_ provides
  // for the log still exists.
  ScopedMainLogger main_logger_{std::make_shared<Logger>(home_.root() + "/run")};
};

TEST_F(DistributionDownloadTest, DownloadsTheWholeFileWithProgressAndALock) {
  server_.ServeFile(signed_);
  bool locked_while_running = false;
  events_.on_event = [&](const std::string&) {
    // Asked again at each event until the lock has been seen once; after that the answer stands
    // and the file is not opened any more.
    if (!locked_while_running) locked_while_running = !FirstByteLockable(target_);
  };
  ASSERT_TRUE(Download());
  EXPECT_EQ(ReadFileText(target_), signed_);
  EXPECT_TRUE(locked_while_running);
  EXPECT_TRUE(FirstByteLockable(target_));  // the lock ends with the attempt
  // Exactly 0600: the download leaves the file readable and writable for its owner and executable
  // for nobody.
  EXPECT_EQ(fs::status(target_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  const auto values = events_.progress_values();
  ASSERT_FALSE(values.empty());
  // Equal neighbours are allowed, a step back is not. The two checks below fix the ends: the first
  // value is already above 0 and the last is 65535, the value for a complete file.
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
  EXPECT_GT(values.front(), 0);
  EXPECT_EQ(values.back(), 65535);
  ASSERT_EQ(server_.Requests().size(), 1u);
  const RecordedRequest request = server_.Requests().at(0);
  EXPECT_EQ(request.target, "/dist/share/dist/ParlevoxSetup_x64.exe?root");
  EXPECT_EQ(request.Header("User-Agent"), "test agent");
  EXPECT_EQ(request.Header("Range"), std::nullopt);
  const std::string log = Log();
  EXPECT_NE(log.find("Downloading " + server_.BaseUrl() + kInstallerPath + "\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("SetupManager::contentLength was catched: " + std::to_string(signed_.size()) + "\r\n"),
            std::string::npos);
  EXPECT_NE(log.find("is signed and the signature was verified."), std::string::npos);
  EXPECT_EQ(log.find("SetupManager::ErrorDownload"), std::string::npos);
}

TEST_F(DistributionDownloadTest, ACutConnectionIsResumedWithRange) {
  server_.Serve([this](const RecordedRequest&, std::size_t index) { return CutFirstRequest(index); });
  ASSERT_TRUE(Download());
  EXPECT_EQ(ReadFileText(target_), signed_);
  const std::size_t third = signed_.size() / 3;
  // The number in the second request is the offset of the first missing byte, which equals the
  // count of bytes kept: with 3 bytes held, offsets 0 to 2, the rest starts at "bytes=3-". Nothing
  // follows the dash, so the range runs to the end of the file.
  EXPECT_EQ(Ranges(), (std::vector<std::string>{"-", "bytes=" + std::to_string(third) + "-"}));
  // The 206 announces only the rest; the first size stays.
  EXPECT_EQ(download_.content_length(), signed_.size());
  // Counts the bytes of both attempts together, a third from the first and the rest from the
  // second.
  EXPECT_EQ(download_.received_bytes(), signed_.size());
  EXPECT_NE(Log().find("SetupManager::ErrorDownload expected size: " + std::to_string(signed_.size()) +
                       ", received size: " + std::to_string(third) + ", with error: "),
            std::string::npos);
}

TEST_F(DistributionDownloadTest, AServerThatIgnoresRangeReplacesThePartialFile) {
  server_.Serve([this](const RecordedRequest&, std::size_t index) {
    ResponsePlan plan = CutFirstRequest(index);
    // Set for each request, so the second answer is a 200 with the body from byte 0. Appending it
    // to the kept third would give a file a third too long, which the comparison of contents below
    // would show.
    plan.honour_range = false;
    return plan;
  });
  ASSERT_TRUE(Download());
  EXPECT_EQ(ReadFileText(target_), signed_);
  EXPECT_EQ(server_.Requests().size(), 2u);
  EXPECT_EQ(Ranges().at(1), "bytes=" + std::to_string(signed_.size() / 3) + "-");
  EXPECT_NE(Log().find("the server answered 200 to Range"), std::string::npos);
}

TEST_F(DistributionDownloadTest, ARangeTheServerCannotSatisfyStartsTheFileOver) {
  server_.Serve([this](const RecordedRequest&, std::size_t index) {
    // Three answers in turn: a cut body, a 416 without a body, then the whole file, since
    // CutFirstRequest cuts at index 0 only. The third request has no Range because the partial
    // file was given up after the 416.
    return index == 1 ? Respond(416, "") : CutFirstRequest(index);
  });
  ASSERT_TRUE(Download());
  EXPECT_EQ(ReadFileText(target_), signed_);
  EXPECT_EQ(Ranges(), (std::vector<std::string>{"-", "bytes=" + std::to_string(signed_.size() / 3) + "-", "-"}));
  EXPECT_NE(Log().find("the server answered 416 to Range"), std::string::npos);
}

TEST_F(DistributionDownloadTest, TheLogNamesTheAddressRequested) {
  server_.ServeFile(signed_);
  std::string base = server_.BaseUrl();
  base.pop_back();  // no "/" between the base and the path: one is put in
  ASSERT_TRUE(download_.DownloadFile(base, kInstallerPath, target_, {}, Verify));
  EXPECT_EQ(server_.Requests().at(0).target, "/dist/share/dist/ParlevoxSetup_x64.exe?root");
  EXPECT_NE(Log().find("Downloading " + server_.BaseUrl() + kInstallerPath + "\r\n"), std::string::npos) << Log();
}

// Without a length a body is whole when its transfer ended without error; the signature decides.
TEST_F(DistributionDownloadTest, ABodyWithoutALengthIsJudgedByItsSignature) {
  struct Case {
    const char* name;
    Framing framing;
    bool http_1_0;
    std::optional<std::uint64_t> first_cut_after;
    std::vector<std::string> ranges;  // of each request, "-" for none
  };
  // A chunked body has an end mark, so a cut one is an error and is resumed. With HTTP/1.0 the
  // closing is itself the end of the body, so a cut could not be told from a normal end and has no
  // case here.
  const Case cases[] = {
      {"chunked", Framing::kChunked, false, std::nullopt, {"-"}},
      {"HTTP/1.0 ended by closing", Framing::kUntilClose, true, std::nullopt, {"-"}},
      {"chunked, cut after a third",
       Framing::kChunked,
       false,
       signed_.size() / 3,
       {"-", "bytes=" + std::to_string(signed_.size() / 3) + "-"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case, so that index and the recorded requests start from zero again.
    DistributionTestServer server;
    server.Serve([&](const RecordedRequest&, std::size_t index) {
      ResponsePlan plan = FilePlan(signed_);
      plan.framing = c.framing;
      plan.http_1_0 = c.http_1_0;
      if (index == 0) plan.close_after_body_bytes = c.first_cut_after;
      return plan;
    });
    RecordingSetupEvents events;
    DistributionDownload download(&events, control_);
    // All cases share target_, so from the second one on a complete file is already there. The
    // expected "-" for each first request means that a file left by an earlier download is not
    // resumed.
    ASSERT_TRUE(download.DownloadFile(server.BaseUrl(), kInstallerPath, target_, {}, Verify));
    EXPECT_EQ(ReadFileText(target_), signed_);
    // Zero stands for a size that was not announced.
    EXPECT_EQ(download.content_length(), 0u);
    std::vector<std::string> ranges;
    for (const RecordedRequest& request : server.Requests()) ranges.push_back(request.Header("Range").value_or("-"));
    EXPECT_EQ(ranges, c.ranges);
    // Progress stays indeterminate while the size is not known.
    for (const std::int32_t value : events.progress_values()) ASSERT_EQ(value, -1);
  }
  // An unsigned body without a length is refused like any other.
  DistributionTestServer server;
  server.Serve([this](const RecordedRequest&, std::size_t) {
    ResponsePlan plan = FilePlan(ReadFileText(home_.root() + "/payload"));
    plan.framing = Framing::kChunked;
    return plan;
  });
  EXPECT_FALSE(download_.DownloadFile(server.BaseUrl(), kInstallerPath, target_, {}, Verify));
  // Four attempts is the limit. Each one starts from the beginning, because a refused file is
  // deleted and leaves nothing to resume.
  EXPECT_EQ(server.Requests().size(), 4u);
  for (const RecordedRequest& request : server.Requests()) EXPECT_EQ(request.Header("Range"), std::nullopt);
  EXPECT_FALSE(fs::exists(target_));
}

// A correct whole file after a shorter damaged one: the size announced for the
// refused file goes with it.
TEST_F(DistributionDownloadTest, TheAnnouncedSizeStartsOverWithTheFile) {
  std::string damaged = signed_;
  // Takes 1000 bytes out of the middle, so the first answer announces 1000 bytes less than the
  // second. If that size were kept, the correct file would count as 1000 bytes too long.
  damaged.erase(1000, 1000);
  server_.Serve([&](const RecordedRequest&, std::size_t index) { return FilePlan(index == 0 ? damaged : signed_); });
  ASSERT_TRUE(Download());
  EXPECT_EQ(ReadFileText(target_), signed_);
  EXPECT_EQ(download_.content_length(), signed_.size());
  EXPECT_EQ(Ranges(), (std::vector<std::string>{"-", "-"}));
}

TEST_F(DistributionDownloadTest, ARefusedSignatureDeletesTheFileAndTheNextAttemptStartsOver) {
  std::string corrupted = signed_;
  // Flips one bit and keeps the length, so the size rules are satisfied and the signature check
  // alone can refuse the file.
  corrupted[1000] = static_cast<char>(corrupted[1000] ^ 0x40);
  server_.Serve([&](const RecordedRequest&, std::size_t index) { return FilePlan(index == 0 ? corrupted : signed_); });
  std::vector<bool> existed;
  // Runs once for each attempt whose body arrived whole. The two entries expected in existed are
  // the refused file and the good one, both still on disk while they were being checked.
  const auto checker = [&](const ReadOnlyFile& file, const StreamedDigest* streamed) {
    existed.push_back(fs::exists(file.path()));
    // Checked before it is ever made executable.
    EXPECT_EQ(fs::status(file.path()).permissions() & fs::perms::owner_exec, fs::perms::none);
    return Verify(file, streamed);
  };
  ASSERT_TRUE(Download(checker));
  EXPECT_EQ(ReadFileText(target_), signed_);
  EXPECT_EQ(Ranges(), (std::vector<std::string>{"-", "-"}));
  EXPECT_EQ(existed, (std::vector<bool>{true, true}));
}

TEST_F(DistributionDownloadTest, FilesThatFailTheCheckAreFetchedFourTimesThenRefused) {
  const std::string payload = ReadFileText(home_.root() + "/payload");
  // The empty name stands for the payload as it is, without a signature; the other two are signers
  // whose signatures are present but must not pass.
  for (const char* signer : {"", "untrusted-signer", "expired-signer"}) {
    SCOPED_TRACE(signer);
    std::string bytes = payload;
    if (*signer != '\0') {
      SignWithTestPki(home_.root() + "/payload", home_.root() + "/other", signer);
      bytes = ReadFileText(home_.root() + "/other");
    }
    DistributionTestServer server;
    server.ServeFile(bytes);
    DistributionDownload download(&events_, control_);
    EXPECT_FALSE(download.DownloadFile(server.BaseUrl(), kInstallerPath, target_, {}, Verify));
    EXPECT_EQ(server.Requests().size(), 4u);
    for (const RecordedRequest& request : server.Requests()) EXPECT_EQ(request.Header("Range"), std::nullopt);
    EXPECT_FALSE(fs::exists(target_));
  }
  // Read once after the loop: the log holds the lines of all three signers, and each search below
  // belongs to one of them, in the same order.
  const std::string log = Log();
  EXPECT_NE(log.find("is not signed. Error: 0x800b0100."), std::string::npos);
  EXPECT_NE(log.find("The signature is present, but not trusted."), std::string::npos);
  EXPECT_NE(log.find("[certificate has expired]"), std::string::npos);
}

TEST_F(DistributionDownloadTest, OnlyTheBodyAndLengthOfTheFileCount) {
  // A redirect and an error page carry lengths and bodies of their own.
  server_.server().Route("/moved", [](const RecordedRequest&) {
    ResponsePlan plan = Redirect(302, "/dist/share/dist/ParlevoxSetup_x64.exe");
    // These 10 bytes must not reach the file, or it would begin with "moved away" and fail its
    // signature. The body of the 503 below must stay out as well: the second request would
    // otherwise ask for a Range.
    plan.body = TextBody("moved away");
    return plan;
  });
  server_.Serve([this](const RecordedRequest&, std::size_t index) {
    return index == 0 ? Respond(503, "busy, come back later") : FilePlan(signed_);
  });
  ASSERT_TRUE(download_.DownloadFile(server_.server().Url("/"), "moved", target_, {}, Verify));
  EXPECT_EQ(ReadFileText(target_), signed_);
  EXPECT_EQ(download_.content_length(), signed_.size());
  EXPECT_EQ(Ranges(), (std::vector<std::string>{"-", "-"}));
}

TEST_F(DistributionDownloadTest, ContentLengthLinesThatAreNoSize) {
  // No framing length of its own: the headers below are the only ones. The
  // body then ends where libcurl's reading of them ends it.
  auto plan_with = [this](std::vector<std::pair<std::string, std::string>> headers) {
    ResponsePlan plan = FilePlan(signed_);
    plan.framing = Framing::kUntilClose;
    plan.headers = std::move(headers);
    return plan;
  };
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> headers;
    bool parse_error;
    bool downloaded;
  };
  // The two flags are independent. A length of zero is a valid number, so nothing is logged, but
  // the empty file fails. The 23 digits of the last case exceed the 64-bit maximum of
  // 18446744073709551615 and log an error, yet the body is still read to the closing of the
  // connection.
  const Case cases[] = {
      {"zero", {{"Content-Length", "0"}}, false, false},
      {"listed in another header", {{"Access-Control-Expose-Headers", "Content-Length, ETag"}}, false, true},
      {"a longer name", {{"X-Content-Length-Orig", "100"}}, false, true},
      {"not a number", {{"Content-Length", "12abc"}}, true, false},
      {"beyond 64 bits", {{"Content-Length", "99999999999999999999999"}}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DistributionTestServer server;
    const ResponsePlan plan = plan_with(c.headers);
    server.Serve([plan](const RecordedRequest&, std::size_t) { return plan; });
    const std::size_t log_before = Log().size();
    // Without an events object the download runs just the same; these cases look at the result and
    // the log.
    DistributionDownload download(nullptr, control_);
    EXPECT_EQ(download.DownloadFile(server.BaseUrl(), kInstallerPath, target_, {}, Verify), c.downloaded);
    EXPECT_EQ(download.content_length(), 0u);
    const std::string log = Log().substr(log_before);
    EXPECT_EQ(log.find("SetupManager::Error Parse Content Length") != std::string::npos, c.parse_error) << log;
    EXPECT_EQ(log.find("contentLength was catched"), std::string::npos) << log;
  }
}

// Header names that only contain "Content-Length", before the real one.
TEST_F(DistributionDownloadTest, OnlyTheHeaderNamedContentLengthGivesTheSize) {
  // Text before the name, after it, and on both sides: a search for "Content-Length" within the
  // line would match all three and take 100 as the size.
  for (const char* name : {"X-Content-Length-Orig", "Content-Length-Orig", "Original-Content-Length"}) {
    SCOPED_TRACE(name);
    DistributionTestServer server;
    ResponsePlan plan = FilePlan(signed_);
    plan.headers = {{name, "100"}};
    server.Serve([plan](const RecordedRequest&, std::size_t) { return plan; });
    DistributionDownload download(nullptr, control_);
    ASSERT_TRUE(download.DownloadFile(server.BaseUrl(), kInstallerPath, target_, {}, Verify));
    EXPECT_EQ(download.content_length(), signed_.size());
    EXPECT_EQ(server.Requests().size(), 1u);
  }
}

// An attempt that receives (almost) nothing for the stall time fails and the
// next one resumes; four stalls end the download.
TEST_F(DistributionDownloadTest, AStalledAttemptFailsAndTheNextOneResumes) {
  struct Case {
    const char* name;
    std::function<void(ResponsePlan*)> stall;
    std::uint64_t kept;  // bytes the stalled attempt leaves in the file
  };
  const std::uint64_t third = signed_.size() / 3;
  const Case cases[] = {
      {"headers, then nothing", [](ResponsePlan* plan) { plan->hold_after_body_bytes = 0; }, 0},
      {"a third, then nothing", [&](ResponsePlan* plan) { plan->hold_after_body_bytes = third; }, third},
      {"a byte a second", [](ResponsePlan* plan) { plan->bytes_per_second = 1; }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DistributionTestServer server;
    server.Serve([&](const RecordedRequest&, std::size_t index) {
      ResponsePlan plan = FilePlan(signed_);
      if (index == 0) c.stall(&plan);
      return plan;
    });
    const std::size_t log_before = Log().size();
    DistributionDownload download(nullptr, control_);
    // One second instead of the normal stall time, to keep the test short. It also appears in the
    // log line expected below.
    download.set_stall_time(std::chrono::seconds(1));
    ASSERT_TRUE(download.DownloadFile(server.BaseUrl(), kInstallerPath, target_, {}, Verify));
    EXPECT_EQ(ReadFileText(target_), signed_);
    ASSERT_EQ(server.Requests().size(), 2u);
    // Skips the 6 characters of "bytes="; stoull stops at the dash, so "bytes=500-" gives 500. A
    // request without Range reads as 0, meaning that nothing was kept.
    const std::uint64_t resumed_at =
        std::stoull(server.Requests().at(1).Header("Range").value_or("bytes=0-").substr(6));
    // A byte a second leaves a byte or two.
    EXPECT_LE(resumed_at - c.kept, 2u);
    const std::string log = Log().substr(log_before);
    EXPECT_NE(log.find("SetupManager::TryDownload: the download stalled [less than 1024 bytes/s for 1 s]\r\n"),
              std::string::npos)
        << log;
  }

  DistributionTestServer server;
  server.Serve([](const RecordedRequest&, std::size_t) {
    ResponsePlan plan = Respond(200, "never sent");
    // Headers arrive but no byte of the body, on each request, so no attempt makes progress and
    // all four stall.
    plan.hold_after_body_bytes = 0;
    return plan;
  });
  const std::size_t log_before = Log().size();
  download_.set_stall_time(std::chrono::seconds(1));
  EXPECT_FALSE(download_.DownloadFile(server.BaseUrl(), kInstallerPath, target_, {}, Verify));
  EXPECT_EQ(server.Requests().size(), 4u);
  const std::string log = Log().substr(log_before);
  std::size_t stalls = 0;
  // Goes on one character after each hit, so that no line is counted twice.
  for (std::size_t at = log.find("the download stalled"); at != std::string::npos;
       at = log.find("the download stalled", at + 1)) {
    ++stalls;
  }
  EXPECT_EQ(stalls, 4u) << log;
}

TEST_F(DistributionDownloadTest, AFileOfFourGibibytesFailsAtOnce) {
  server_.Serve([this](const RecordedRequest&, std::size_t) {
    ResponsePlan plan = FilePlan(signed_);
    plan.framing = Framing::kUntilClose;
    // 4294967296 is 2 to the power of 32, the first size that no longer fits in 32 bits. The body
    // sent is the small signed file; the announced number alone causes the refusal.
    plan.headers = {{"Content-Length", "4294967296"}};
    return plan;
  });
  EXPECT_FALSE(Download());
  // What ends at once is each attempt, at its headers: the download still uses all four, and none
  // of them stores a byte.
  EXPECT_EQ(server_.Requests().size(), 4u);
  EXPECT_EQ(download_.received_bytes(), 0u);
  EXPECT_NE(Log().find("files of 4 GiB or more are not supported [4294967296]"), std::string::npos);
}

TEST_F(DistributionDownloadTest, StopEndsTheTransferAfterTheCurrentChunk) {
  server_.ServeFile(signed_);
  events_.on_event = [this](const std::string& event) {
    // Stops from inside the progress event, that is, between two chunks. No second progress value
    // may follow.
    if (event.rfind("progress ", 0) == 0) control_.Stop();
  };
  EXPECT_FALSE(Download());
  // A stop is not a failed attempt, so nothing is tried again. The partial file stays on disk,
  // with exactly the bytes counted as received.
  EXPECT_EQ(server_.Requests().size(), 1u);
  const auto values = events_.progress_values();
  EXPECT_EQ(values.size(), 1u);
  EXPECT_LT(fs::file_size(target_), signed_.size());
  EXPECT_EQ(fs::file_size(target_), download_.received_bytes());
  EXPECT_NE(Log().find("DownloadFile IsStopped\r\n"), std::string::npos);
  for (const std::string& event : events_.events()) EXPECT_EQ(event.rfind("error", 0), std::string::npos);
}

TEST_F(DistributionDownloadTest, PauseHoldsTheWorkerUntilResume) {
  server_.ServeFile(signed_);
  control_.Pause();
  // Atomic because the worker sets it in the event handler while this thread polls it.
  std::atomic<bool> paused_in_transfer{false};
  events_.on_event = [&](const std::string&) {
    // exchange returns the old value, so the first event alone pauses. Pausing at each event would
    // hold the worker again after the last Resume, and join would not return.
    if (!paused_in_transfer.exchange(true)) control_.Pause();
  };
  bool result = false;
  std::thread worker([&] { result = Download(); });
  // Held at the start of the first attempt: nothing asked yet.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(server_.server().RequestCount(), 0u);
  control_.Resume();
  // Held again at the next chunk after the first one.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!paused_in_transfer && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  // The flag is set just before Pause is called, so this wait lets the worker reach the pause
  // before Resume. It also leaves time for a further progress value to show up if the pause did
  // not hold.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(events_.progress_values().size(), 1u);
  control_.Resume();
  // result is a plain bool; reading it is correct only after the join.
  worker.join();
  EXPECT_TRUE(result);
  EXPECT_EQ(ReadFileText(target_), signed_);
}

TEST_F(DistributionDownloadTest, ATargetThatCannotBeOpenedEndsTheDownloadAtOnce) {
  server_.ServeFile(signed_);
  // A path whose directory does not exist, and an empty path.
  for (const std::string& target : {home_.root() + "/missing/file", std::string()}) {
    target_ = target;
    EXPECT_FALSE(Download());
  }
  // No request at all: the target is opened before the server is asked, and failing to open it is
  // not retried.
  EXPECT_EQ(server_.server().RequestCount(), 0u);
}

TEST_F(DistributionDownloadTest, ASymbolicLinkAtTheTargetIsReplacedNeverFollowed) {
  server_.ServeFile(signed_);
  WriteFileText(home_.root() + "/elsewhere", "keep");
  fs::create_symlink(home_.root() + "/elsewhere", target_);
  ASSERT_TRUE(Download());
  // Needed beside the comparison of contents, which would also succeed when reading through a
  // link. The last check shows that the file it pointed to was not written.
  EXPECT_FALSE(fs::is_symlink(target_));
  EXPECT_EQ(ReadFileText(target_), signed_);
  EXPECT_EQ(ReadFileText(home_.root() + "/elsewhere"), "keep");
}

TEST_F(DistributionDownloadTest, TestModeAddsItsLines) {
  WriteFileText(home_.home() + "/ZelvanHarbor.test_mode", "");
  // Again after SetUp, now that the file exists, so that test mode is determined anew with the
  // file in place.
  ResetTestModeForTesting();
  std::string corrupted = signed_;
  corrupted[10] = static_cast<char>(corrupted[10] ^ 1);
  // Three attempts, each for its own log lines: a 500 for the error status, a file with one
  // flipped bit for the refused signature, then the good file so that the download succeeds.
  server_.Serve([&](const RecordedRequest&, std::size_t index) {
    if (index == 0) return Respond(500, "");
    return FilePlan(index == 1 ? corrupted : signed_);
  });
  ASSERT_TRUE(Download());
  const std::string log = Log();
  // In the header lines the CR LF received from the server is logged as the visible text \r\n,
  // followed by the real line end of the log.
  for (const std::string& line : std::vector<std::string>{
           "SetupManager::TryDownload\r\n", "SetupManager::SetHeaderCallback: HTTP/1.1 200 OK\\r\\n\r\n",
           "SetupManager::SetHeaderCallback: Content-Length: " + std::to_string(signed_.size()) + "\\r\\n\r\n",
           "SetupManager::EndDownload status 500\r\n", "Error downloading file: 500\r\n",
           "SetupManager::EndDownload status 200\r\n", "SetupManager::signatureChecker return false\r\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
}

}  // namespace
}  // namespace parlevox::testing
