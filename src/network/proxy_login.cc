/*
 * Keeps one process-wide map from proxy address to login behind a mutex. Lookups return copies, so
 * nothing a caller holds depends on the lock. The key is compared as exact text, so writer and
 * reader must spell the address alike.
 */
#include "network/proxy_login.h"

#include <openssl/crypto.h>

#include <map>
#include <mutex>

namespace parlevox {
namespace {

struct Logins {
  std::mutex lock;
  std::map<std::string, ProxyLogin> by_proxy;
};

Logins& RunLogins() {
  static Logins logins;
  return logins;
}

// A password leaves no copy behind in freed memory.
void Wipe(ProxyLogin& login) {
  if (!login.password.empty()) OPENSSL_cleanse(login.password.data(), login.password.size());
}

}  // namespace

void SetRunProxyLogin(const std::string& proxy, const ProxyLogin& login) {
  Logins& logins = RunLogins();
  std::lock_guard guard(logins.lock);
  ProxyLogin& kept = logins.by_proxy[proxy];
  // Wiped before the assignment, which may free the old buffer or overwrite only the start of a
  // longer password.
  Wipe(kept);
  kept = login;
}

std::optional<ProxyLogin> RunProxyLogin(const std::string& proxy) {
  Logins& logins = RunLogins();
  std::lock_guard guard(logins.lock);
  const auto found = logins.by_proxy.find(proxy);
  if (found == logins.by_proxy.end()) return std::nullopt;
  return found->second;
}

void ClearRunProxyLogins() {
  Logins& logins = RunLogins();
  std::lock_guard guard(logins.lock);
  for (auto& [proxy, login] : logins.by_proxy) Wipe(login);
  logins.by_proxy.clear();
}

}  // namespace parlevox
