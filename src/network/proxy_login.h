// Proxy credentials given for this run (typed into the wizard or on the
// terminal): kept in memory only, for the process's later requests through
// the same proxy, and never logged.
#pragma once

#include <optional>
#include <string>

namespace parlevox {

struct ProxyLogin {
  std::string user;
  std::string password;
};

// Keeps the login for the proxy ("scheme://host:port", no credentials),
// replacing an earlier one. Thread-safe.
void SetRunProxyLogin(const std::string& proxy, const ProxyLogin& login);
// The login given for the proxy in this run, if any. Thread-safe.
std::optional<ProxyLogin> RunProxyLogin(const std::string& proxy);
// Forgets every login; for tests.
void ClearRunProxyLogins();

}  // namespace parlevox
