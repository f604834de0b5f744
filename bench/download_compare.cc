// Downloads one large body from the in-process HTTPS test server on 127.0.0.1,
// three times through HttpSession in verified TLS mode and three times with the
// curl tool, and prints the median times, the throughput and their ratio.
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "compare_timing.h"
#include "https_server/https_server.h"
#include "network/http_session.h"
#include "support/process_runner.h"
#include "support/random_block_body.h"
#include "support/test_pki.h"
#include "tls/ssl_support.h"

namespace parlevox {
namespace {

using bench::Median;
using bench::PrintRow;
using bench::Seconds;
using testing::GetTestPki;
using testing::Key;
using testing::PinnedIntermediate;

constexpr std::uint64_t kBodySize = 512ull * 1024 * 1024;
constexpr int kRounds = 3;

double SessionDownload(const std::string& url) {
  std::uint64_t received = 0;
  const auto start = std::chrono::steady_clock::now();
  HttpSession session;
  session.SetUrl(url);
  session.SetVerifiedTls();
  session.SetWriteCallback([&received](std::string_view data) {
    received += data.size();
    return true;
  });
  const HttpResponse response = session.Download();
  const double seconds = bench::Seconds(std::chrono::steady_clock::now() - start);
  if (response.error_code != CURLE_OK || response.status_code != 200 || received != kBodySize) {
    throw std::runtime_error("session download failed [" + response.error_message + "] [status " +
                             std::to_string(response.status_code) + "] [" + std::to_string(received) + " bytes]");
  }
  return seconds;
}

double CurlDownload(const std::string& url) {
  return bench::TimedCurl({"-w", "%{http_code} %{size_download}", url}, "200 " + std::to_string(kBodySize));
}

int Run() {
  PinnedKeys keys = PinnedIntermediate();
  keys.server_key = Key("pinned-server");
  SslSupport::Instance().SetPinnedKeys(keys);

  HttpsServer server(GetTestPki().Identity("zelvan-llc"));
  ResponsePlan plan;
  plan.body = testing::RandomBlockBody(kBodySize);
  plan.chunk_size = 256 * 1024;
  server.Route("/body", plan);
  const std::string url = server.Url("/body");

  // Alternating, so that a drift of the machine's speed hits both clients alike.
  std::vector<double> session_times, curl_times;
  for (int round = 0; round < kRounds; ++round) {
    session_times.push_back(SessionDownload(url));
    curl_times.push_back(CurlDownload(url));
  }
  std::printf("Download of %llu MiB over TLS from 127.0.0.1, %d rounds\n",
              static_cast<unsigned long long>(kBodySize >> 20), kRounds);
  PrintRow("HttpSession (verified)", session_times, kBodySize);
  PrintRow("curl --cacert", curl_times, kBodySize);
  std::printf("time ratio session/curl: %.3f\n", Median(session_times) / Median(curl_times));
  return 0;
}

}  // namespace
}  // namespace parlevox

int main() { return parlevox::bench::RunComparison("download_compare", parlevox::Run); }
