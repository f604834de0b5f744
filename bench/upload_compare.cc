// The upload client against the curl tool on the in-process HTTPS test server
// on 127.0.0.1: a PUT of a large body (the report upload's shape) and the
// read of a large response body through ReadResponse's bounded pulls. Three
// alternating rounds each; prints the median times, the throughput and the
// ratios.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "compare_timing.h"
#include "https_server/https_server.h"
#include "network/upload_client.h"
#include "support/process_runner.h"
#include "support/scoped_environment.h"
#include "support/test_pki.h"
#include "system/settings.h"

namespace parlevox {
namespace {

using testing::GetTestPki;

constexpr std::size_t kUploadSize = 32u * 1024 * 1024;  // the server keeps every body it receives
constexpr std::uint64_t kDownloadSize = 512ull * 1024 * 1024;
constexpr int kRounds = 3;

// The clock starts before the client is built, so its setup counts, as starting the process does
// for curl. The conditions run in order: the status is looked at only after the request succeeded,
// and the response is read only after a 200. The time is taken once that read has finished.
double ClientUpload(const std::string& base_url, const std::string& body) {
  const auto start = std::chrono::steady_clock::now();
  UploadClient client(base_url, "", true);
  if (!client.Request("store_log", "PUT", "X-Filename: bench.zip", body, "", 0, true) ||
      client.GetStatusCode() != 200 || !client.ReadResponse(nullptr)) {
    throw std::runtime_error("client upload failed [" + client.GetLastErrorText() + "]");
  }
  return bench::Seconds(std::chrono::steady_clock::now() - start);
}

double ClientDownload(const std::string& base_url) {
  const auto start = std::chrono::steady_clock::now();
  UploadClient client(base_url, "", true);
  if (!client.Request("body", "GET", "", "", "", 0, true) || !client.ReadResponse(nullptr)) {
    throw std::runtime_error("client download failed [" + client.GetLastErrorText() + "]");
  }
  return bench::Seconds(std::chrono::steady_clock::now() - start);
}

int Run() {
  // Lives until Run returns, so the test root stays in force for every round. It and the settings
  // below are in place before the first client is built.
  testing::ScopedEnvironmentVariable trust("SSL_CERT_FILE", GetTestPki().CertificatePath("root"));
  Settings settings = Settings::Defaults();
  settings.upload_tls_issuer_public_keys = {GetTestPki().SubjectPublicKeyHex("pinned-intermediate")};
  SetSettingsForTesting(settings);
  HttpsServer server(GetTestPki().Identity("zelvan-llc"));
  // Tied to the upload size, so a change to that constant keeps the body within the server's
  // limit.
  server.SetMaxRequestBody(kUploadSize);
  server.Route("/store_log", [](const RecordedRequest&) { return Respond(200, "stored"); });
  ResponsePlan large;
  large.body = PatternBody(kDownloadSize);
  large.chunk_size = 256 * 1024;
  server.Route("/body", large);

  std::string body(kUploadSize, '\0');
  // The fixed seed gives the same bytes on every run, and random bytes leave nothing to gain from
  // compression.
  std::mt19937 random(32);
  for (char& byte : body) byte = static_cast<char>(random() & 0xFF);
  // The client sends the body from memory, but curl -T reads a file, so the same bytes are also
  // written to disk. TMPDIR is tested first because a std::string must not be built from a null
  // pointer.
  const std::string upload_file =
      std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/parlevox-upload-bench.bin";
  testing::WriteFileText(upload_file, body);

  const std::string base_url = server.Url("/");
  std::vector<double> client_up, curl_up, client_down, curl_down;
  // Client and curl take turns within a round, so a slow spell of the machine tends to touch both
  // sides rather than one.
  for (int round = 0; round < kRounds; ++round) {
    client_up.push_back(ClientUpload(base_url, body));
    curl_up.push_back(bench::TimedCurl({"-T", upload_file, "-w", "%{http_code}", base_url + "store_log"}, "200"));
    client_down.push_back(ClientDownload(base_url));
    // The expected text holds the status and the byte count, "200 536870912" for 512 MiB, so a
    // body cut short does not match it.
    curl_down.push_back(bench::TimedCurl({"-w", "%{http_code} %{size_download}", base_url + "body"},
                                         "200 " + std::to_string(kDownloadSize)));
  }
  std::remove(upload_file.c_str());

  std::printf("PUT of %zu MiB over TLS to 127.0.0.1, %d rounds\n", kUploadSize >> 20, kRounds);
  bench::PrintRow("UploadClient (checked)", client_up, kUploadSize);
  bench::PrintRow("curl -T --cacert", curl_up, kUploadSize);
  // Here the client's time is on top, so a value under 1 means the client was faster: 0.30 s
  // against 0.40 s gives 0.750.
  std::printf("time ratio client/curl: %.3f\n", bench::Median(client_up) / bench::Median(curl_up));
  std::printf("Response body of %llu MiB read in %zu-byte pulls, %d rounds\n",
              static_cast<unsigned long long>(kDownloadSize >> 20), UploadClient::kReadSize, kRounds);
  bench::PrintRow("UploadClient::ReadResponse", client_down, kDownloadSize);
  bench::PrintRow("curl --cacert", curl_down, kDownloadSize);
  std::printf("time ratio client/curl: %.3f\n", bench::Median(client_down) / bench::Median(curl_down));
  return 0;
}

}  // namespace
}  // namespace parlevox

int main() {
  // Failures of the setup, of the client and of the server all leave Run as exceptions; each
  // becomes one line on stderr and exit code 1.
  try {
    return parlevox::Run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "upload_compare: %s\n", e.what());
    return 1;
  }
}
