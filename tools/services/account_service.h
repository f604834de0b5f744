// The accounts and OAuth servers: the confirmation page of a one-time code
// (an Allow button confirms it) and the token endpoint, which answers 400
// "Code not activated" until the code is confirmed, then once 200 with an
// access token. With --auto-confirm SECONDS a code confirms itself that long
// after its first poll, for terminals and tests.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "https_server/https_server.h"
#include "services/request_counter.h"

namespace parlevox::services {

struct ClientCredentials {
  std::string id;
  std::string secret;
};

class AccountService {
 public:
  AccountService(ClientCredentials client, std::optional<int> auto_confirm_seconds, std::uint64_t token_errors);
  AccountService(const AccountService&) = delete;
  AccountService& operator=(const AccountService&) = delete;

  // A fresh one-time code, known to the service from now on; empty when no random bytes.
  std::string NewCode();

  // "/auth/token" (the page), "/auth/allow" (its button) and "/token".
  void AddRoutes(HttpsServer& server);

 private:
  struct CodeState {
    bool confirmed = false;
    bool used = false;
    std::optional<std::chrono::steady_clock::time_point> first_poll;
  };

  ResponsePlan ConfirmationPage(const RecordedRequest& request);
  ResponsePlan Allow(const RecordedRequest& request);
  ResponsePlan Token(const RecordedRequest& request);
  // 400 with the OAuth error and its description.
  static ResponsePlan TokenError(int status, const std::string& error, const std::string& description);

  const ClientCredentials client_;
  const std::optional<int> auto_confirm_seconds_;
  FirstErrors token_errors_;
  std::mutex mutex_;
  std::map<std::string, CodeState> codes_;
};

}  // namespace parlevox::services
