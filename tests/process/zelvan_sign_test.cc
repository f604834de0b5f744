// zelvan-sign: its command line, and what its output keeps of the input.
#include <gtest/gtest.h>

#include <filesystem>

#include "installation/signature_trailer.h"
#include "support/process_runner.h"
#include "support/temp_home.h"
#include "support/test_pki.h"
#include "support/test_signing.h"

namespace parlevox::testing {
namespace {

namespace fs = std::filesystem;

// Each test runs the built zelvan-sign as a child process on files in a temporary home of its own,
// with the signer's certificate, key and intermediate taken from the shared test PKI.
class ZelvanSignTest : public ::testing::Test {
 protected:
  // The list is taken by value, so the program's path can go in front while the caller's case
  // table stays as it is.
  ProcessResult Sign(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), BuiltProgram("zelvan-sign"));
    return RunProcess(arguments);
  }

  TempHome home_;
  // Must stay above the three paths: members are initialised in declaration order, and the paths
  // are asked of pki_.
  const TestPki& pki_ = GetTestPki();
  const std::string cert_ = pki_.CertificatePath("signer");
  const std::string key_ = pki_.Path("signer.key");
  const std::string chain_ = pki_.CertificatePath("signing-intermediate");
};

TEST_F(ZelvanSignTest, RefusesABadCommandLineWithUsage) {
  const std::string in = home_.root() + "/in";
  const std::string out = home_.root() + "/out";
  WriteFileText(in, "payload");
  // In order: no arguments, no options, no key, no OUT, a third file name, an unknown option, a
  // repeated option, and an option whose value is missing.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {in, out},
      {"--cert", cert_, in, out},
      {"--cert", cert_, "--key", key_, in},
      {"--cert", cert_, "--key", key_, in, out, "extra"},
      {"--cert", cert_, "--key", key_, "--sign-harder", in, out},
      {"--cert", cert_, "--cert", cert_, "--key", key_, in, out},
      {"--cert", cert_, "--key"},
  };
  for (const auto& arguments : bad) {
    const ProcessResult result = Sign(arguments);
    EXPECT_EQ(result.exit_code, 1);
    // The whole of stderr is compared, so the usage line must be the only thing printed, whichever
    // mistake was made.
    EXPECT_EQ(result.err, "usage: zelvan-sign --cert C --key K [--chain I.pem] IN OUT\n");
  }
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(ZelvanSignTest, UnreadableInputsFailWithALine) {
  const std::string in = home_.root() + "/in";
  const std::string out = home_.root() + "/out";
  WriteFileText(in, "payload");
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  };
  // Each case spoils one step and leaves the others usable. The text "payload" stands where a
  // certificate or chain is expected, and a certificate where the key is. The root's key can be
  // read but does not belong to the signer's certificate, so that case gets past reading and fails
  // only at signing.
  const Case cases[] = {
      {{"--cert", in, "--key", key_, in, out}, "zelvan-sign: cannot read the certificate "},
      {{"--cert", cert_, "--key", cert_, in, out}, "zelvan-sign: cannot read the key "},
      {{"--cert", cert_, "--key", key_, "--chain", in, in, out}, "zelvan-sign: cannot read the chain "},
      {{"--cert", cert_, "--key", key_, home_.root() + "/missing", out}, "zelvan-sign: cannot read "},
      {{"--cert", cert_, "--key", pki_.Path("root.key"), in, out}, "zelvan-sign: cannot sign "},
      {{"--cert", cert_, "--key", key_, in, home_.root() + "/no/folder/out"}, "zelvan-sign: cannot write "},
  };
  for (const Case& c : cases) {
    const ProcessResult result = Sign(c.arguments);
    EXPECT_EQ(result.exit_code, 1);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the rest of the line is left open.
    EXPECT_EQ(result.err.rfind(c.message, 0), 0u) << result.err;
  }
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(ZelvanSignTest, OutputIsTheInputThenSignatureAndTrailerWithTheInputsMode) {
  const std::string program = home_.root() + "/program";
  fs::copy_file(BuiltProgram("standins/standin_app"), program);
  // Mode 0740 is unlike what a newly created file usually gets, so a mode that was not copied
  // shows up below.
  fs::permissions(program, fs::perms::owner_all | fs::perms::group_read);
  const std::string out = home_.root() + "/signed";
  const ProcessResult result = Sign({"--cert", cert_, "--key", key_, "--chain", chain_, program, out});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(fs::status(out).permissions() & fs::perms::all, fs::perms::owner_all | fs::perms::group_read);
  const std::string input = ReadFileText(program);
  const std::string output = ReadFileText(out);
  ASSERT_EQ(output.substr(0, input.size()), input);
  // The trailer is the last kSignatureTrailerSize bytes of the file. The parser also takes the
  // full file size, and what it returns is checked against the real input size.
  const auto location = ParseSignatureTrailer(output.substr(output.size() - kSignatureTrailerSize), output.size());
  ASSERT_TRUE(location);
  EXPECT_EQ(location->payload_size, input.size());
  // Payload, signature and trailer must add up to the whole file, with no gap or padding between
  // them.
  EXPECT_EQ(input.size() + location->signature_size + kSignatureTrailerSize, output.size());
  // A signed program still runs: the loader ignores what follows its segments.
  EXPECT_EQ(RunProcess({out}).exit_code, 0);
  // A chain file that repeats the signer's certificate is no problem.
  EXPECT_EQ(Sign({"--cert", cert_, "--key", key_, "--chain", pki_.Path("signer.chain.pem"), program, out}).exit_code,
            0);
}

}  // namespace
}  // namespace parlevox::testing
