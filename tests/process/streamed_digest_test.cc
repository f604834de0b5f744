// The signature check finished from the digest kept while the file was
// written gives the verdict of checking the finished file, for downloads
// from a real HTTPS server on 127.0.0.1: whole and resumed, with and without
// signed attributes, the signed part ending inside the last copy interval or
// on its boundary, and refused signatures.
#include "installation/streamed_digest.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/logging.h"
#include "installation/distribution_download.h"
#include "installation/signature_verification.h"
#include "log/log_file.h"
#include "support/distribution_test_server.h"
#include "support/process_runner.h"
#include "support/random_bytes.h"
#include "support/scoped_main_logger.h"
#include "support/temp_home.h"
#include "support/test_signing.h"

namespace parlevox::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kInterval = StreamedDigest::kCheckpointInterval;

class StreamedDigestTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(home_.root() + "/download"); }

  // A signed file whose signed part is payload_size random bytes.
  std::string SignedBytes(std::size_t payload_size, bool attributes, const std::string& signer = "signer") {
    const std::string payload = home_.root() + "/payload";
    const std::string signed_path = home_.root() + "/signed";
    WriteFileText(payload, RandomBytes(payload_size, static_cast<unsigned>(payload_size)));
    if (attributes) {
      SignWithTestPki(payload, signed_path, signer);
    } else {
      SignWithoutAttributes(payload, signed_path);
    }
    return ReadFileText(signed_path);
  }
  // The verdict on the bytes as a finished file, read whole.
  bool FinishedFileVerdict(const std::string& bytes) {
    const std::string path = home_.root() + "/finished";
    WriteFileText(path, bytes);
    return VerifyEmbeddedSignature(path, TestSigningRoots());
  }

  TempHome home_;
  ScopedMainLogger main_logger_{std::make_shared<Logger>(home_.root() + "/run")};
};

TEST_F(StreamedDigestTest, DownloadsGiveTheVerdictOfTheFinishedFile) {
  struct Case {
    const char* name;
    std::size_t payload_size;
    bool attributes;
    const char* signer;
    std::size_t changed_byte;  // flipped in what is served; npos for none
    std::size_t cut_after;     // the first answer ends after these bytes; 0 for none
    bool accepted;
  };
  constexpr std::size_t kNone = std::string::npos;
  const Case cases[] = {
      {"ends inside the last interval", 3 * kInterval + 1000, true, "signer", kNone, 0, true},
      {"ends before a boundary the signature crosses", 3 * kInterval - 100, true, "signer", kNone, 0, true},
      {"ends on an interval boundary", 3 * kInterval, true, "signer", kNone, 0, true},
      {"shorter than one interval", 5000, true, "signer", kNone, 0, true},
      {"no signed attributes", 3 * kInterval + 1000, false, "signer", kNone, 0, true},
      {"no signed attributes, on a boundary", 2 * kInterval, false, "signer", kNone, 0, true},
      {"resumed inside an interval", 3 * kInterval + 1000, true, "signer", kNone, kInterval + 12345, true},
      {"resumed on a boundary", 3 * kInterval, false, "signer", kNone, 2 * kInterval, true},
      {"refused: an early byte changed", 3 * kInterval + 1000, true, "signer", 10, 0, false},
      {"refused: an early byte changed, no attributes", 3 * kInterval, false, "signer", 10, 0, false},
      {"refused: the last signed byte changed", 3 * kInterval - 100, true, "signer", 3 * kInterval - 101, 0, false},
      {"refused: changed before a resume", 3 * kInterval + 1000, true, "signer", 20, kInterval + 12345, false},
      {"refused: an untrusted signer", 3 * kInterval + 1000, true, "untrusted-signer", kNone, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string served = SignedBytes(c.payload_size, c.attributes, c.signer);
    if (c.changed_byte != kNone) served[c.changed_byte] = static_cast<char>(served[c.changed_byte] ^ 0x01);
    const bool finished_verdict = FinishedFileVerdict(served);
    EXPECT_EQ(finished_verdict, c.accepted);

    DistributionTestServer server;
    server.Serve([&](const RecordedRequest&, std::size_t index) {
      ResponsePlan plan = FilePlan(served);
      if (index == 0 && c.cut_after != 0) plan.close_after_body_bytes = c.cut_after;
      return plan;
    });
    SetupControl control;
    DistributionDownload download(nullptr, control);
    std::vector<bool> streamed_whole;  // per check: the stream held the whole file
    const auto checker = [&](const ReadOnlyFile& file, const StreamedDigest* streamed) {
      std::uint64_t size = 0;
      int error = 0;
      streamed_whole.push_back(streamed != nullptr && file.Size(&size, &error) && streamed->Covers(size));
      return VerifyEmbeddedSignature(file, streamed, TestSigningRoots());
    };
    const std::string target = home_.root() + "/download/ParlevoxSetup_x64.exe";
    EXPECT_EQ(download.DownloadFile(server.BaseUrl(), kInstallerPath, target, {}, checker), finished_verdict);
    // Accepted at the first check, or refused at the check of every attempt that was not cut.
    const std::size_t cut_attempts = c.cut_after != 0 ? 1 : 0;
    EXPECT_EQ(streamed_whole, std::vector<bool>(c.accepted ? 1 : DistributionDownload::kAttempts - cut_attempts, true));
    EXPECT_EQ(server.Requests().size(), cut_attempts + streamed_whole.size());
  }
}

// The part before the stream's last copy is never read again: a file whose
// early bytes differ from what was streamed is judged by the stream, damage
// after that copy by the file; a stream of other bytes than the file's is
// not used.
TEST_F(StreamedDigestTest, OnlyTheBytesAfterTheLastCopyAreReadAgain) {
  const std::string good = SignedBytes(3 * kInterval + 1000, true);
  StreamedDigest whole, short_by_one;
  for (std::size_t at = 0; at < good.size(); at += 16384) whole.Update(std::string_view(good).substr(at, 16384));
  short_by_one.Update(std::string_view(good).substr(0, good.size() - 1));
  ASSERT_TRUE(whole.Covers(good.size()));
  struct Case {
    const char* name;
    std::size_t changed_byte;
    const StreamedDigest* streamed;
    bool accepted;
  };
  const Case cases[] = {
      {"early change, with the stream", 10, &whole, true},
      {"early change, without a stream", 10, nullptr, false},
      {"early change, with a stream of other bytes", 10, &short_by_one, false},
      {"change after the last copy", 3 * kInterval + 10, &whole, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = good;
    bytes[c.changed_byte] = static_cast<char>(bytes[c.changed_byte] ^ 0x01);
    const std::string path = home_.root() + "/file";
    WriteFileText(path, bytes);
    ReadOnlyFile file;
    int error = 0;
    ASSERT_TRUE(file.Open(path, &error));
    EXPECT_EQ(VerifyEmbeddedSignature(file, c.streamed, TestSigningRoots()), c.accepted);
  }
}

}  // namespace
}  // namespace parlevox::testing
