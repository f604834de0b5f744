// The signature check of a 512 MiB signed installer against the openssl
// command's SHA-256 of the same file, three rounds each, alternating.
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "compare_timing.h"
#include "installation/signature_verification.h"
#include "support/process_runner.h"
#include "support/random_block_body.h"
#include "support/temp_home.h"
#include "support/test_signing.h"

namespace parlevox {
namespace {

using bench::Median;
using bench::PrintRow;
using bench::Seconds;

constexpr std::uint64_t kPayloadSize = 512ull * 1024 * 1024;
constexpr int kRounds = 3;

// Reads the clock before it looks at the result, so only the call itself, with the fetching of its
// roots, is timed. A file that fails the check throws, which keeps the time of an early refusal
// out of the median.
double Verify(const std::string& path) {
  const auto start = std::chrono::steady_clock::now();
  const bool verified = VerifyEmbeddedSignature(path, testing::TestSigningRoots());
  const double seconds = Seconds(std::chrono::steady_clock::now() - start);
  if (!verified) throw std::runtime_error("the signed file was not verified");
  return seconds;
}

// Times the whole command, process start and exit included, not the hashing alone. A non-zero exit
// code throws with the command's error text instead of giving a time.
double OpenSslDigest(const std::string& path) {
  const auto start = std::chrono::steady_clock::now();
  const testing::ProcessResult result = testing::RunProcess({"/usr/bin/openssl", "dgst", "-sha256", path});
  const double seconds = Seconds(std::chrono::steady_clock::now() - start);
  if (result.exit_code != 0) throw std::runtime_error("openssl dgst failed: " + result.err);
  return seconds;
}

int Run() {
  testing::TempHome home;
  const std::string payload = home.root() + "/payload";
  const std::string signed_file = home.root() + "/signed";
  testing::WriteRandomBlockFile(payload, kPayloadSize);
  testing::SignWithTestPki(payload, signed_file);
  // Only the signed copy is measured, so the 512 MiB payload need not take up disk space during
  // the rounds.
  std::filesystem::remove(payload);

  OpenSslDigest(signed_file);  // both rounds start from the page cache
  std::vector<double> verify_times, digest_times;
  for (int round = 0; round < kRounds; ++round) {
    verify_times.push_back(Verify(signed_file));
    digest_times.push_back(OpenSslDigest(signed_file));
  }
  std::printf("Signature check of a %llu MiB file, %d rounds\n", static_cast<unsigned long long>(kPayloadSize >> 20),
              kRounds);
  PrintRow("VerifyEmbeddedSignature", verify_times, kPayloadSize);
  PrintRow("openssl dgst -sha256", digest_times, kPayloadSize);
  // The openssl time is on top, so a larger ratio means a faster check: medians of 0.50 s for
  // openssl and 0.40 s for the check give 1.25. A ratio under 0.9 only prints MISSED; Run still
  // returns 0.
  const double ratio = Median(digest_times) / Median(verify_times);
  std::printf("speed ratio check/openssl: %.3f (bound: at least 0.9) %s\n", ratio, ratio >= 0.9 ? "ok" : "MISSED");
  return 0;
}

}  // namespace
}  // namespace parlevox

int main() { return parlevox::bench::RunComparison("signature_compare", parlevox::Run); }
