// A real HTTP proxy for tests: Debian's tinyproxy, started by the test on
// 127.0.0.1 with a configuration of its own. It tunnels requests (CONNECT)
// to the test's HTTPS servers and can demand basic authentication.
//
//   TestProxy proxy(home.root(), {.user = "alice", .password = "s3cret"});
//   environment["https_proxy"] = proxy.Url();
//   ... run the program ...
//   EXPECT_EQ(proxy.Tunnels(), 1);
#pragma once

#include <memory>
#include <string>

#include "support/child_process.h"

namespace parlevox::testing {

class TestProxy {
 public:
  struct Options {
    std::string user;  // with a password: every request needs these credentials
    std::string password;
    bool tunnel_to_443_only = false;  // other tunnels are refused (403)
  };

  // Writes its configuration and log into folder (made when missing) and
  // waits until it listens; throws std::runtime_error when it cannot start.
  TestProxy(const std::string& folder, const Options& options);
  TestProxy(const TestProxy&) = delete;
  TestProxy& operator=(const TestProxy&) = delete;
  // Stops it.
  ~TestProxy();

  // "http://127.0.0.1:PORT"
  std::string Url() const;
  std::string HostAndPort() const;
  // The connections it opened to servers for its clients so far (from its log).
  int Tunnels() const;
  std::string Log() const;

 private:
  std::string folder_;
  std::uint16_t port_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace parlevox::testing
