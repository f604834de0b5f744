/*
 * Plays the server side of a sign-in by one-time code. NewCode registers a code, the Allow button
 * or the auto-confirm time confirms it, and the first token request that finds it confirmed uses
 * it up. The browser pages and the polling client arrive as separate requests, possibly on
 * different threads, and meet only in the code map, which is read and changed under the mutex.
 * Used codes stay in the map, marked as used.
 */
#include "services/account_service.h"

#include <openssl/crypto.h>

#include "services/service_output.h"
#include "services/services_text.h"

namespace parlevox::services {
namespace {

// The title and body go into the page as they are, so callers must escape anything that came from
// a request. The page depends on the current state of a code, hence "no-store".
ResponsePlan HtmlPage(int status, const std::string& title, const std::string& body) {
  ResponsePlan plan =
      Respond(status, "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title +
                          "</title></head>\n<body style=\"font-family: sans-serif; margin: 3em\">\n<h1>" + title +
                          "</h1>\n" + body + "\n</body></html>\n");
  plan.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
  plan.headers.emplace_back("Cache-Control", "no-store");
  return plan;
}

// CRYPTO_memcmp needs equal lengths, so the sizes are compared first; its running time does not
// depend on where the bytes differ.
bool SameSecret(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string QueryOf(const RecordedRequest& request) {
  const std::size_t question = request.target.find('?');
  return question == std::string::npos ? std::string() : request.target.substr(question + 1);
}

}  // namespace

AccountService::AccountService(ClientCredentials client, std::optional<int> auto_confirm_seconds,
                               std::uint64_t token_errors)
    : client_(std::move(client)), auto_confirm_seconds_(auto_confirm_seconds), token_errors_(token_errors) {}

std::string AccountService::NewCode() {
  std::string code = RandomHex(16);
  // Without random bytes nothing is registered, and the caller gets the empty string as the sign
  // of failure.
  if (code.empty()) return code;
  std::lock_guard guard(mutex_);
  codes_[code] = CodeState();
  return code;
}

// The handlers hold a plain pointer to this service, so it must outlive the server's use of the
// routes.
void AccountService::AddRoutes(HttpsServer& server) {
  server.Route("/auth/token", [this](const RecordedRequest& request) { return ConfirmationPage(request); });
  server.Route("/auth/allow", [this](const RecordedRequest& request) { return Allow(request); });
  server.Route("/token", [this](const RecordedRequest& request) { return Token(request); });
}

ResponsePlan AccountService::ConfirmationPage(const RecordedRequest& request) {
  const std::string code = ParseForm(QueryOf(request))["code"];
  bool known = false;
  {
    // Held for the lookup only; printing and building the page work on the copied result. find is
    // used because operator[] would register an unknown code.
    std::lock_guard guard(mutex_);
    const auto found = codes_.find(code);
    known = found != codes_.end() && !found->second.used;
  }
  PrintRequest("accounts", request.method, request.path, known ? 200 : 404);
  if (!known) return HtmlPage(404, "Unknown code", "<p>This sign-in code is unknown or was used already.</p>");
  return HtmlPage(200, "Sign in to Zelvan Parlevox",
                  "<p>Zelvan Parlevox on this computer asks to sign in with your account.</p>\n"
                  "<form method=\"post\" action=\"/auth/allow\">\n<input type=\"hidden\" name=\"code\" value=\"" +
                      HtmlEscape(code) + "\">\n<button type=\"submit\">Allow</button>\n</form>");
}

ResponsePlan AccountService::Allow(const RecordedRequest& request) {
  const std::string code = ParseForm(request.body)["code"];
  bool confirmed = false;
  // Only the form's POST confirms a code, so opening the address with a GET changes nothing and
  // gets the 404 page. Pressing Allow again before the code is used succeeds again.
  if (request.method == "POST") {
    std::lock_guard guard(mutex_);
    const auto found = codes_.find(code);
    if (found != codes_.end() && !found->second.used) confirmed = found->second.confirmed = true;
  }
  PrintRequest("accounts", request.method, request.path, confirmed ? 200 : 404);
  if (!confirmed) return HtmlPage(404, "Unknown code", "<p>This sign-in code is unknown or was used already.</p>");
  PrintLine("accounts: code confirmed in the browser");
  return HtmlPage(200, "Signed in", "<p>You can go back to the installer: Zelvan Parlevox signs you in.</p>");
}

ResponsePlan AccountService::TokenError(int status, const std::string& error, const std::string& description) {
  ResponsePlan plan =
      Respond(status, "{\"error\":" + JsonString(error) + ",\"error_description\":" + JsonString(description) + "}");
  plan.headers.emplace_back("Content-Type", "application/json");
  return plan;
}

// The checks run in a fixed order: planned failures, method, client, grant type, then the code. A
// request turned away by an earlier check never touches the code's state, so it does not start the
// auto-confirm time either. A field missing from the form reads as an empty string.
ResponsePlan AccountService::Token(const RecordedRequest& request) {
  std::map<std::string, std::string> form = ParseForm(request.body);
  ResponsePlan plan;
  if (token_errors_.Take()) {
    plan = Respond(500, "the token endpoint fails on purpose (--errors)\n");
  } else if (request.method != "POST") {
    plan = TokenError(405, "invalid_request", "POST only");
  } else if (!SameSecret(form["client_id"], client_.id) || !SameSecret(form["client_secret"], client_.secret)) {
    plan = TokenError(401, "invalid_client", "Unknown client");
  } else if (form["grant_type"] != "authorization_code") {
    plan = TokenError(400, "unsupported_grant_type", "Only authorization_code");
  } else {
    // Held from the lookup until the code is marked as used, so of two polls at the same moment
    // only one can get a token.
    std::lock_guard guard(mutex_);
    const auto found = codes_.find(form["code"]);
    if (found == codes_.end() || found->second.used) {
      plan = TokenError(400, "invalid_grant", "Code not found");
    } else {
      CodeState& state = found->second;
      const auto now = std::chrono::steady_clock::now();
      // The wait counts from the first poll that gets this far, not from the code's creation.
      if (!state.first_poll) state.first_poll = now;
      // No timer runs: the code is confirmed by the first poll that comes late enough. With 5
      // seconds and polls at 0, 3 and 6, the first two are told to wait, and the third confirms
      // the code and gets the token in the same answer.
      if (!state.confirmed && auto_confirm_seconds_ &&
          now - *state.first_poll >= std::chrono::seconds(*auto_confirm_seconds_)) {
        state.confirmed = true;
        PrintLine("accounts: code confirmed by itself (--auto-confirm)");
      }
      if (!state.confirmed) {
        plan = TokenError(400, "authorization_pending", "Code not activated");
      } else {
        // From here on a poll with this code gets "invalid_grant", and the confirmation page
        // reports it as used.
        state.used = true;
        plan = Respond(200, "{\"access_token\":" + JsonString("zelvan-demo-" + RandomHex(24)) +
                                ",\"token_type\":\"bearer\",\"expires_in\":31536000}");
        plan.headers.emplace_back("Content-Type", "application/json");
      }
    }
  }
  PrintRequest("oauth", request.method, request.path, plan.status);
  return plan;
}

}  // namespace parlevox::services
