// The OAuth token endpoint on the test HTTPS server ("zelvan-llc"): answers
// every request to "/token" with the next answer of a list, repeating the last.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "support/https_test_server.h"

namespace parlevox::testing {

// The test deployment's client and entropy settings; distinctive, so that a
// search of logs and command lines finds any leak.
inline constexpr char kTestClientId[] = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
inline constexpr char kTestClientSecret[] = "c1e45ec2e75ec2e75ec2e75ec2e75ec2";
inline constexpr char kTestEntropy[] = "EnTr0pyEnTr0pyEnTr0pyEnTr0py0000";

// 400 with "error_description" "Code not activated".
ResponsePlan CodeNotActivated();
// 200 with the access token.
ResponsePlan AccessToken(const std::string& token);

class FakeTokenEndpoint {
 public:
  FakeTokenEndpoint();

  // Starts the list again; the default answer is 500.
  void Answer(std::vector<ResponsePlan> answers);
  // "127.0.0.1:PORT", the value of the OAuth host setting.
  std::string Host() const;
  HttpsTestServer& server() { return server_; }

 private:
  // The list outlives the server, whose threads read it.
  std::mutex mutex_;
  std::vector<ResponsePlan> answers_{Respond(500)};
  std::size_t answered_ = 0;
  HttpsTestServer server_;
};

}  // namespace parlevox::testing
