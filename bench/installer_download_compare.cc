// The product installer's download path against the curl command: a 512 MiB
// file over HTTPS from 127.0.0.1, written to a file both times, three rounds
// each, alternating; then the peak resident memory of a download of 64 MiB
// and of 512 MiB in a process of its own (installer_download_probe).
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "compare_timing.h"
#include "installation/distribution_download.h"
#include "support/distribution_test_server.h"
#include "support/process_runner.h"
#include "support/random_block_body.h"
#include "support/temp_home.h"
#include "support/test_pki.h"

namespace parlevox {
namespace {

using bench::Median;
using bench::PrintRow;
using bench::Seconds;

// The 64-bit type carries into the products below, so sizes and the rate arithmetic are not done
// in int.
constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kBodySize = 512 * kMiB;
constexpr int kRounds = 3;
// Has no leading slash: CurlDownload gets it glued straight onto BaseUrl(), so the base has to end
// in one. The handlers given to Serve ignore the request, so path and query do not select the
// body.
constexpr char kPath[] = "share/dist/ParlevoxSetup_x64.exe?root";

// Stands in for the installer's listener. Only progress calls are counted, and SetupDownload
// demands at least one, so a run that reported no progress is not accepted as a valid timing.
class ProgressCounter : public SetupEvents {
 public:
  void OnStateChanged(SetupState) override {}
  void OnProgress(std::int32_t) override { ++count; }
  void OnError(SetupError) override {}
  void OnNotify() override {}
  void OnProxyCredentials(const std::string&, const std::string&, const std::string&, bool) override {}
  std::uint64_t count = 0;
};

// The exception leaves Run and is turned into the error line and exit code 1 by RunComparison. The
// message is built by the caller even when ok is true.
void Check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

// Times DownloadFile alone; building the objects, checking the size and deleting the file stay
// outside the clock. The file is removed so that the next client starts without one.
double SetupDownload(const std::string& base_url, const std::string& target) {
  ProgressCounter events;
  SetupControl control;
  DistributionDownload download(&events, control);
  const auto start = std::chrono::steady_clock::now();
  const bool downloaded = download.DownloadFile(base_url, kPath, target, {}, nullptr);
  const double seconds = Seconds(std::chrono::steady_clock::now() - start);
  // The order matters: file_size throws when the file is missing, so it is asked only after a
  // reported success.
  Check(downloaded && std::filesystem::file_size(target) == kBodySize && events.count > 0, "setup download failed");
  std::filesystem::remove(target);
  return seconds;
}

// TimedCurl discards the body, so it cannot serve here, where both sides must pay for writing the
// file. The time includes starting the curl process.
double CurlDownload(const std::string& url, const std::string& target) {
  // -q first: no ~/.curlrc.
  testing::ProcessOptions options;
  options.timeout_seconds = 600;
  const auto start = std::chrono::steady_clock::now();
  const testing::ProcessResult result = testing::RunProcess(
      {"/usr/bin/curl", "-q", "-s", "-S", "-o", target, "--cacert", testing::GetTestPki().CertificatePath("root"), url},
      options);
  const double seconds = Seconds(std::chrono::steady_clock::now() - start);
  // Without -f curl exits with 0 even on an HTTP error status; the size comparison is what rejects
  // an error page.
  Check(result.exit_code == 0 && std::filesystem::file_size(target) == kBodySize, "curl failed: " + result.err);
  std::filesystem::remove(target);
  return seconds;
}

// Idle and peak resident KiB of a probe process downloading size bytes.
std::pair<long, long> ProbePeak(testing::DistributionTestServer& server, const testing::TempHome& home,
                                const std::string& settings, std::uint64_t size) {
  ResponsePlan plan;
  plan.body = testing::RandomBlockBody(size);
  plan.chunk_size = 256 * 1024;
  // The handler captures the plan by value because the server belongs to the caller and outlives
  // this function's local plan.
  server.Serve([plan](const RecordedRequest&, std::size_t) { return plan; });
  const std::string target = home.root() + "/probe.download";
  auto environment = home.environment();
  environment["PARLEVOX_SETUP_SETTINGS"] = settings;
  testing::ProcessOptions options;
  options.environment = environment;
  options.timeout_seconds = 600;
  const testing::ProcessResult result = testing::RunProcess(
      {testing::BuiltProgram("bench/installer_download_probe"), server.BaseUrl(), kPath, target}, options);
  Check(result.exit_code == 0, "probe failed: " + result.err);
  std::filesystem::remove(target);
  long idle = 0, peak = 0;
  std::uint64_t bytes = 0;
  // The order matches the probe's printf. Output that is empty or cut short leaves bytes different
  // from size, typically 0, so the check below also covers a failed parse.
  std::istringstream(result.out) >> idle >> peak >> bytes;
  Check(bytes == size, "probe received " + std::to_string(bytes) + " bytes");
  return {idle, peak};
}

int Run() {
  testing::TempHome home;
  testing::DistributionTestServer server;
  ResponsePlan plan;
  plan.body = testing::RandomBlockBody(kBodySize);
  plan.chunk_size = 256 * 1024;
  server.Serve([plan](const RecordedRequest&, std::size_t) { return plan; });
  const std::string target = home.root() + "/download";

  std::vector<double> setup_times, curl_times;
  for (int round = 0; round < kRounds; ++round) {
    setup_times.push_back(SetupDownload(server.BaseUrl(), target));
    curl_times.push_back(CurlDownload(server.BaseUrl() + kPath, target));
  }
  std::printf("Download of %llu MiB over TLS from 127.0.0.1 into a file, %d rounds\n",
              static_cast<unsigned long long>(kBodySize / kMiB), kRounds);
  PrintRow("setup download path", setup_times, kBodySize);
  PrintRow("curl -o FILE", curl_times, kBodySize);
  // Both sides move the same number of bytes, so the throughput ratio is the inverse of the time
  // ratio. With medians of 1.25 s for setup and 1.0 s for curl it is 0.8, below the bound.
  const double ratio = Median(curl_times) / Median(setup_times);
  std::printf("throughput ratio setup/curl: %.3f (bound: at least 0.95) %s\n", ratio, ratio >= 0.95 ? "ok" : "MISSED");

  const std::string settings = home.root() + "/settings.ini";
  testing::WriteFileText(settings, server.SettingsText());
  // One size over the bound turns the final verdict to MISSED, yet both sizes are still measured
  // and printed. Missed bounds do not change the return value, which stays 0.
  bool within = true;
  for (const std::uint64_t size : {64 * kMiB, 512 * kMiB}) {
    const auto [idle, peak] = ProbePeak(server, home, settings, size);
    // Both values are KiB: idle 20480 and peak 40960 give a growth of 20 MiB. The same bound
    // applies to both sizes, so a download path that kept the whole 512 MiB body resident would
    // exceed it.
    const double growth = static_cast<double>(peak - idle) / 1024.0;
    within = within && growth <= 32.0;
    std::printf("peak resident memory, %3llu MiB download: idle %.1f MiB, peak %.1f MiB, growth %.1f MiB (bound: 32)\n",
                static_cast<unsigned long long>(size / kMiB), idle / 1024.0, peak / 1024.0, growth);
  }
  std::printf("peak memory bound %s\n", within ? "ok" : "MISSED");
  return 0;
}

}  // namespace
}  // namespace parlevox

int main() { return parlevox::bench::RunComparison("installer_download_compare", parlevox::Run); }
