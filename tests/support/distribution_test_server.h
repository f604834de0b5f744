// The maker's distribution server for tests: HTTPS on 127.0.0.1 with the test
// PKI, answering the distribution request. While it lives, the process-wide
// TLS verifier trusts the test PKI's pinned keys.
//
//   DistributionTestServer server;
//   server.ServeFile(signed_bytes);            // 200, or 206 for "Range"
//   ... download from server.BaseUrl() ...
//   EXPECT_EQ(server.Requests().size(), 1u);
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "https_server/https_server.h"
#include "support/scoped_settings.h"

namespace parlevox::testing {

// The installer's address below BaseUrl(), as the program asks for it.
inline constexpr char kInstallerPath[] = "share/dist/ParlevoxSetup_x64.exe?root";

class DistributionTestServer {
 public:
  // Answers one distribution request; index counts them from 0.
  using Handler = std::function<ResponsePlan(const RecordedRequest& request, std::size_t index)>;

  DistributionTestServer();
  DistributionTestServer(const DistributionTestServer&) = delete;
  DistributionTestServer& operator=(const DistributionTestServer&) = delete;

  void Serve(Handler handler);
  // The bytes as a whole file, honouring a single "Range".
  void ServeFile(const std::string& bytes);

  // The distribution base URL, ending in '/'.
  std::string BaseUrl() const { return server_.Url("/dist/"); }
  // The path the program asks for (without the query), for the given distribution file name.
  static std::string RequestPath(const std::string& file_name);
  std::vector<RecordedRequest> Requests() const { return server_.Requests(); }
  HttpsServer& server() { return server_; }

  // "[distribution] base_url" (and the lines given for that section), the
  // pinned keys of "[tls]" and "[signature] trusted_roots" as an INI text.
  std::string SettingsText(const std::string& more_distribution_lines = {}) const;

 private:
  ScopedPinnedKeys pinned_keys_;  // the earlier keys come back when the server goes
  HttpsServer server_;
  std::atomic<std::size_t> count_{0};
};

// A plan that sends the file whole (200) or a requested range of it (206).
ResponsePlan FilePlan(const std::string& bytes);

}  // namespace parlevox::testing
