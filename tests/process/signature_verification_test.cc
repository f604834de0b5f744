// The signature check against files signed by zelvan-sign with the test PKI,
// cross-checked with the openssl command.
#include "installation/signature_verification.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/logging.h"
#include "installation/signature_trailer.h"
#include "log/log_file.h"
#include "support/process_runner.h"
#include "support/scoped_main_logger.h"
#include "support/scoped_settings.h"
#include "support/temp_home.h"
#include "support/test_pki.h"
#include "support/test_signing.h"
#include "system/settings.h"

namespace parlevox::testing {
namespace {

namespace fs = std::filesystem;

// Tests sign payload_ with a chosen signer, check the result and then read what that check logged.
// payload_ is a copy in the test's own home, and a test may point it at another file before
// signing.
class SignatureVerificationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stand-in installer, as the download tests serve it.
    payload_ = home_.root() + "/payload";
    fs::copy_file(BuiltProgram("standins/standin_installer"), payload_);
  }

  // The log written since the last call.
  std::string NewLog() {
    FlushLog();
    const std::string log = ReadFileText(home_.root() + "/run.log");
    // seen_ is where the last call stopped. min keeps substr from throwing if the log is shorter
    // than that.
    const std::string fresh = log.substr(std::min(seen_, log.size()));
    seen_ = log.size();
    return fresh;
  }
  std::string Signed(const std::string& signer, const std::string& name = "signed") {
    const std::string path = home_.root() + "/" + name;
    SignWithTestPki(payload_, path, signer);
    return path;
  }
  // What the openssl command says of the same file: the signature and the payload taken apart.
  bool OpenSslAccepts(const std::string& signed_path) {
    const std::string bytes = ReadFileText(signed_path);
    // The trailer at the end gives the signature's length, and everything before the signature is
    // the payload. With 1000 payload bytes and a signature of 200, the content file gets bytes 0
    // to 999 and the signature file 1000 to 1199. The file must be at least as long as a trailer.
    const auto location = ParseSignatureTrailer(bytes.substr(bytes.size() - kSignatureTrailerSize), bytes.size());
    if (!location) return false;
    const std::string content = home_.root() + "/openssl.content";
    const std::string signature = home_.root() + "/openssl.der";
    WriteFileText(content, bytes.substr(0, location->payload_size));
    WriteFileText(signature, bytes.substr(location->payload_size, location->signature_size));
    // The signature is detached, so -content supplies the payload, and -binary keeps it from being
    // converted as text. -purpose any turns the usage check off, which is why the command accepts
    // zelvan-llc.
    return RunProcess({"/usr/bin/openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", signature, "-content",
                       content, "-CAfile", TestSigningRoots(), "-purpose", "any", "-out", "/dev/null"})
               .exit_code == 0;
  }

  TempHome home_;
  std::string payload_;
  std::size_t seen_ = 0;
  ScopedMainLogger main_logger_{std::make_shared<Logger>(home_.root() + "/run")};
  ScopedSettings settings_{Settings::Defaults()};
};

TEST_F(SignatureVerificationTest, JudgesEachSignerAsTheOpenSslCommandDoes) {
  struct Case {
    const char* signer;
    bool accepted;
    bool openssl_accepts;  // it does not look at the usage
    const char* line;
  };
  // The two verdicts differ only for zelvan-llc, whose certificate has an unsuitable usage; one
  // that states none is accepted. 0x1a and 0xa are OpenSSL's verification errors 26 and 10 in
  // hexadecimal.
  const Case cases[] = {
      {"signer", true, true, "is signed and the signature was verified."},
      {"signer-no-usage", true, true, "is signed and the signature was verified."},
      {"zelvan-llc", false, true, "': Error is: 0x1a. [unsuitable certificate purpose]"},
      {"expired-signer", false, false, "': Error is: 0xa. [certificate has expired]"},
      {"untrusted-signer", false, false, "VerifyEmbeddedSignature: The signature is present, but not trusted.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signer);
    const std::string path = Signed(c.signer);
    EXPECT_EQ(VerifyEmbeddedSignature(path, TestSigningRoots()), c.accepted);
    const std::string log = NewLog();
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_EQ(OpenSslAccepts(path), c.openssl_accepts);
  }
}

TEST_F(SignatureVerificationTest, RootsComeFromTheSettingsAndDefaultToTheSystemStore) {
  const std::string path = Signed("signer");
  Settings settings = Settings::Defaults();
  settings.signature_trusted_roots = TestSigningRoots();
  // Without a roots argument the check reads them from the current settings, so changing the
  // settings between two calls changes the verdict on the same file.
  SetSettingsForTesting(settings);
  EXPECT_TRUE(VerifyEmbeddedSignature(path));
  EXPECT_NE(NewLog().find("VerifyEmbeddedSignature: The file \"" + path + "\" is signed"), std::string::npos);
  // The system's store does not know the test root.
  settings.signature_trusted_roots = "";
  SetSettingsForTesting(settings);
  EXPECT_FALSE(VerifyEmbeddedSignature(path));
  EXPECT_NE(NewLog().find("The signature is present, but not trusted."), std::string::npos);
  // A roots file that cannot be read trusts nothing.
  EXPECT_FALSE(VerifyEmbeddedSignature(path, home_.root() + "/missing.pem"));
  EXPECT_NE(NewLog().find("[the trusted roots cannot be loaded"), std::string::npos);
}

// A file whose trailer breaks a rule is treated like a plain file and not like one with a bad
// signature: the log line and the error code are the same in all cases.
TEST_F(SignatureVerificationTest, FilesWithoutAValidTrailerAreNotSigned) {
  const std::string good = ReadFileText(Signed("signer"));
  const std::string tail = good.substr(good.size() - kSignatureTrailerSize);
  const std::string body = good.substr(0, good.size() - kSignatureTrailerSize);
  // The first 12 bytes of a made trailer include the length, and the magic follows them. body
  // still holds payload and signature, so only the length is wrong.
  auto with_length = [&](std::uint32_t length) {
    return body + MakeSignatureTrailer(length).substr(0, 12) + std::string(kSignatureMagic);
  };
  // at counts from the start of the trailer, not of the file.
  auto changed = [&](std::size_t at, char value) {
    std::string bytes = good;
    bytes[bytes.size() - kSignatureTrailerSize + at] = value;
    return bytes;
  };
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Some lengths sit just past a limit. body.size() + 1 is the smallest that no longer fits before
  // the trailer. The 3 MiB of filler leave room for kMaxSignatureSize + 1, so there only the size
  // limit can refuse it.
  const Case cases[] = {
      {"plain file", ReadFileText(payload_)},
      {"empty", ""},
      {"shorter than a trailer", tail.substr(1)},
      {"only a trailer, length 0", MakeSignatureTrailer(0)},
      {"length beyond the file", with_length(0xFFFFFFFFu)},
      {"length one past the file", with_length(static_cast<std::uint32_t>(body.size() + 1))},
      {"length over 1 MiB", std::string(3u << 20, 'x') + MakeSignatureTrailer(kMaxSignatureSize + 1)},
      {"id type 1", changed(2, 1)},
      {"padding set", changed(5, 1)},
      {"magic changed", changed(kSignatureTrailerSize - 2, '!')},
      {"cut before the end", good.substr(0, good.size() - 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = home_.root() + "/unsigned";
    WriteFileText(path, c.bytes);
    EXPECT_FALSE(VerifyEmbeddedSignature(path, TestSigningRoots()));
    const std::string log = NewLog();
    EXPECT_NE(log.find("VerifyEmbeddedSignature: The file \"" + path + "\" is not signed. Error: 0x800b0100.\r\n"),
              std::string::npos)
        << log;
  }
}

// The trailer stays intact in each case, so the file counts as signed and the check goes on to the
// signature. The place of the damage decides the reason, and the openssl command must refuse the
// same files.
TEST_F(SignatureVerificationTest, DamageFailsWithOpenSslsReason) {
  const std::string good = ReadFileText(Signed("signer"));
  const auto location = ParseSignatureTrailer(good.substr(good.size() - kSignatureTrailerSize), good.size());
  ASSERT_TRUE(location);
  auto flipped = [&](std::size_t at) {
    std::string bytes = good;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    return bytes;
  };
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
  };
  // The signature starts at payload_size. Flipping the lowest bit there turns the DER sequence tag
  // 0x30 into 0x31, so it cannot be parsed at all. A payload with one more byte in front still
  // leads to its signature, because the trailer is found from the end of the file.
  const Case cases[] = {
      {"first payload byte", flipped(0), "[the file does not match its signature"},
      {"last payload byte", flipped(location->payload_size - 1), "[the file does not match its signature"},
      {"last signature byte", flipped(location->payload_size + location->signature_size - 1),
       "[the signature does not verify"},
      {"signature's outer tag", flipped(location->payload_size), "[the signature cannot be read"},
      {"payload grew",
       "x" + good.substr(0, location->payload_size) +
           good.substr(location->payload_size, location->signature_size + kSignatureTrailerSize),
       "[the file does not match its signature"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = home_.root() + "/damaged";
    WriteFileText(path, c.bytes);
    EXPECT_FALSE(VerifyEmbeddedSignature(path, TestSigningRoots()));
    const std::string log = NewLog();
    EXPECT_NE(log.find("VerifyEmbeddedSignature for file '" + path + "': Error is: 0x"), std::string::npos) << log;
    EXPECT_NE(log.find(c.reason), std::string::npos) << log;
    EXPECT_FALSE(OpenSslAccepts(path));
  }
}

// Nothing can be judged without the file's bytes, so the system's error number is logged: 0x2 for
// a missing file, 0x15, or 21, for a folder read as a file.
TEST_F(SignatureVerificationTest, UnreadableFileIsAnUnknownError) {
  const std::string missing = home_.root() + "/missing";
  EXPECT_FALSE(VerifyEmbeddedSignature(missing, TestSigningRoots()));
  EXPECT_NE(NewLog().find("An unknown error 0x2 occurred trying to verify the signature of the \"" + missing +
                          "\" file.\r\n"),
            std::string::npos);
  EXPECT_FALSE(VerifyEmbeddedSignature(home_.root(), TestSigningRoots()));  // a folder
  EXPECT_NE(NewLog().find("An unknown error 0x15 occurred"), std::string::npos);
}

// The second signing takes the whole signed file, trailer included, as its payload. The last
// trailer belongs to the trusted signer, so the untrusted inner signature is only data.
TEST_F(SignatureVerificationTest, ASignedFileSignedAgainVerifiesWithTheOuterSignature) {
  payload_ = Signed("untrusted-signer", "inner");
  EXPECT_TRUE(VerifyEmbeddedSignature(Signed("signer", "outer"), TestSigningRoots()));
}

}  // namespace
}  // namespace parlevox::testing
